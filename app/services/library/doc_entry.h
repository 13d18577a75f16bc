#pragma once
// One document of the device documents list: immutable, with its search
// form, type and group derived from its name. Stored as a compact JSON
// object ("n", "l", "s", "z", "m", "w").
//
// DocSource and DocGroup are the two small enums of an entry and live with
// it: the stored "s" is DocSource's index.
#include "core/document_type.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace orvel {

enum class DocSource { device, folder, library, shared, recent };
enum class DocGroup { pdf, word, excel, powerpoint, other };

struct DocEntry {
    QString name;
    QString location; // an absolute file path or a URI
    DocSource source = DocSource::library;
    qint64 size = 0;     // bytes; 0 when unknown
    qint64 modified = 0; // milliseconds since the epoch; 0 when unknown
    QString place;       // shown after size and date; empty for none

    const QString& searchName() const;
    DocumentType type() const { return documentTypeOf(name); }
    DocGroup group() const;
    bool isUri() const;

    QJsonObject toJson() const;
    // None for a value that is no entry (not an object, "n" or "l" not a
    // text, "s" not an integer 0..4): such elements are skipped. Throws
    // InvalidInputError when "z" or "m" is present but not a number, or
    // "w" present but not a text: that makes the whole list unreadable.
    static std::optional<DocEntry> fromJson(const QJsonValue& value);

private:
    mutable std::optional<QString> _searchName;
};

DocGroup docGroupOf(DocumentType type);

} // namespace orvel
