#pragma once
// The one-slot hand-over of the files chosen before a tool opens. Each
// window's scope owns one. The launcher fills the slot before it pushes a
// tool's page and empties it when that page closes; the new screen, given
// the slot in its tool screen request, claims its input once, while it is
// built, with take or takeAll. Files are paths; nothing is opened. Main
// thread only.
#include "core/document_type.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orvel {

class ToolInput {
public:
    // The first pending file when it is of kind; the whole slot is emptied
    // then (the others are dropped). Otherwise none, and the slot stays.
    std::optional<QString> take(FileKind kind);
    // Every pending file when all are of kind (the slot is emptied); an empty
    // list, slot untouched, when any is of another kind.
    QStringList takeAll(FileKind kind);

    // The launcher's side.
    void set(QStringList files);
    void clear();
    const QStringList& pending() const { return _pending; }

private:
    QStringList _pending;
};

} // namespace orvel
