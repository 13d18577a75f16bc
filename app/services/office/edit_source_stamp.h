#pragma once
// What a file to edit was when it was opened: its path, size, modification
// time and the SHA-256 of the bytes read. Saving over the file compares it
// with the file as it is then, so changes another program made meanwhile are
// never overwritten. A plain value.
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace orvel {

struct EditSourceStamp {
    QString path; // absolute
    qint64 size = -1;
    QDateTime modified;
    QByteArray sha256;

    // The stamp of path as it is on disk now, with the hash of bytes (the
    // content just read from it or written to it).
    static EditSourceStamp of(const QString& path, const QByteArray& bytes);
    // Whether target names the stamped file.
    bool names(const QString& target) const;
    // Whether the file on disk is still what was stamped (a missing file is
    // not). Blocks on the disk: for background workers.
    bool matchesDisk() const;

    friend bool operator==(const EditSourceStamp&, const EditSourceStamp&) = default;
};

// The bytes read for editing and their stamp.
struct EditSource {
    QByteArray bytes;
    EditSourceStamp stamp;
};

} // namespace orvel
