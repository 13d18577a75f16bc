#pragma once
// The flow edit session: opened through DocEditOpeners::openFlow. It is never
// re-based: every save patches the bytes read at opening with the whole
// working list, so two saves of the same list write the same bytes. Only the
// stamp that guards the opened file follows the session's own saves.
#include "services/office/edit_source_stamp.h"
#include "services/doc_edit/flow_edit_session.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace orvel {

class FlowEditSessionImpl : public FlowEditSession {
public:
    // "unsupported" for a type that is not edited as flow; the reading limits
    // and the format readers' codes otherwise. Parsing runs in a background
    // worker.
    static QCoro::Task<std::unique_ptr<FlowEditSessionImpl>> open(QString file);

    FlowEditSessionImpl(DocumentType type, EditSource source, QList<EditableParagraph> baseline, bool truncated);

    DocumentType type() const override { return _type; }
    const QList<EditableParagraph>& paragraphs() const override;
    bool legacyEncoding() const override { return _legacy; }
    void update(int index, EditableParagraph paragraph) override;
    void insertAfter(int index) override;
    void remove(int index) override;
    void restore(QList<EditableParagraph> paragraphs) override;
    int changeCount() const override;
    EditWriter writer() const override;
    QCoro::Task<SaveLosses> saveLosses() override;
    bool truncated() const override { return _truncated; }

private:
    void changed();

    DocumentType _type;
    QByteArray _source;
    // Shared with a save under way, which may end after this session.
    std::shared_ptr<EditSourceStamp> _stamp;
    QList<EditableParagraph> _baseline;
    QList<EditableParagraph> _working;
    bool _truncated = false;
    bool _legacy = false;
    mutable std::optional<int> _changeCount;
    mutable std::optional<QList<EditableParagraph>> _view;
};

} // namespace orvel
