#include "core/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel {

bool makePrivateFolder(const QString& path)
{
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The folders to create, from the deepest up to the first that exists.
    QStringList missing;
    QString probe = target;
    struct stat info {};
    while (::lstat(QFile::encodeName(probe).constData(), &info) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        missing.prepend(probe);
        const QString parent = QFileInfo(probe).path();
        if (parent == probe) {
            return false;
        }
        probe = parent;
    }
    for (const QString& folder : missing) {
        const QByteArray name = QFile::encodeName(folder);
        if (::mkdir(name.constData(), 0700) != 0) {
            if (errno == EEXIST) {
                continue; // made meanwhile by someone else: checked below when it is path
            }
            return false;
        }
        // A strict umask takes bits off the owner too; they are needed to go on.
        if (::chmod(name.constData(), 0700) != 0) {
            return false;
        }
    }
    const QByteArray name = QFile::encodeName(target);
    if (::lstat(name.constData(), &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return false; // lstat: a link is no folder here
    }
    return (info.st_mode & 07777) == 0700 || ::chmod(name.constData(), 0700) == 0;
}

} // namespace orvel
