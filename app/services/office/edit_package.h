#pragma once
// An office package opened for editing: the bytes as read and the reader's
// entry index (services/office), so parts are found and bounded exactly as
// the viewers find and bound them. Writing the package back copies every part
// that is not replaced with its stored (compressed) bytes untouched.
// Synchronous; used inside the edit sessions' background workers.
#include "services/office/office_zip.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace orvel {

class EditPackage {
public:
    EditPackage(QByteArray bytes, OfficeZipEntries entries) : _bytes(std::move(bytes)), _entries(std::move(entries)) {}

    const QByteArray& bytes() const { return _bytes; }
    const OfficeZipEntries& entries() const { return _entries; }

private:
    QByteArray _bytes;
    OfficeZipEntries _entries;
};

// Entry name to its new bytes, or to none to drop the entry; in order (names
// no entry has are appended in this order).
using ZipReplacements = QList<std::pair<QString, std::optional<QByteArray>>>;

// The package, through openOfficeZip: "encrypted" for a password-protected
// container, "corrupt" for anything else it refuses (not a ZIP, unreadable,
// over the unpacked limit), with the underlying text as detail when there is
// one.
EditPackage openEditZip(QByteArray bytes);

// The entry's text (found ignoring case and leading "/", UTF-8 with malformed
// sequences replaced) or none when missing; "tooLarge" above 10 MiB.
std::optional<QString> zipText(const EditPackage& package, const QString& name);
// The same entry's inflated bytes as stored, undecoded; none when missing or
// empty, "tooLarge" above 10 MiB.
std::optional<QByteArray> zipBytes(const EditPackage& package, const QString& name);

// The bytes of the package rewritten: entries in their order, replaced ones
// with the new bytes and the old compression method, time and mode, dropped
// ones left out, the others copied as stored; new names last (deflated, 0644,
// now). With mimetypeFirst the "mimetype" entry goes first, stored. A
// replacement finds its entry as zipText does. deflateLevel (1 to 9) is how
// hard new bytes are deflated; 0 is libzip's default, its slowest and
// smallest. "corrupt" when libzip fails.
QByteArray encodeZip(const EditPackage& package, const ZipReplacements& replacements, bool mimetypeFirst = false,
                     int deflateLevel = 0);

} // namespace orvel
