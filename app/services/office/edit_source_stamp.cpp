/*
 * Stamps a file opened for editing and later tests a path or the disk against that stamp,
 * comparing size and time first so that the content is hashed again only when both still agree.
 */
#include "services/office/edit_source_stamp.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace orvel {

EditSourceStamp EditSourceStamp::of(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    return EditSourceStamp{info.absoluteFilePath(), bytes.size(), info.lastModified(),
                           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
}

bool EditSourceStamp::names(const QString& target) const
{
    const QFileInfo mine(path);
    const QFileInfo other(target);
    if (mine.absoluteFilePath() == other.absoluteFilePath()) {
        return true;
    }
    // Another spelling of the same file (a link, "..").
    const QString a = mine.canonicalFilePath();
    // A path that does not exist has an empty canonical form, so without the isEmpty test two
    // missing files would compare as the same one.
    return !a.isEmpty() && a == other.canonicalFilePath();
}

bool EditSourceStamp::matchesDisk() const
{
    const QFileInfo info(path);
    if (!info.exists() || info.size() != size || info.lastModified() != modified) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError) {
        return false;
    }
    return hash.result() == sha256;
}

} // namespace orvel
