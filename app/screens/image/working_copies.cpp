/*
 * Deletes temporary working copies that are no longer wanted, one at a time or when an
 * OpenedCopies ends.
 */
#include "screens/image/working_copies.h"

#include <QDir>
#include <QFile>

#include <utility>

namespace orvel {

void removeWorkingCopy(const QString& file, const QString& tempFolder, const QString& photo)
{
    // The closing slash keeps a neighbour out: without it /tmp/app would also match /tmp/app2/x.
    const QString folder = QDir::cleanPath(tempFolder) + u'/';
    if (!file.isEmpty() && file != photo && QDir::cleanPath(file).startsWith(folder)) {
        QFile::remove(file);
    }
}

OpenedCopies::OpenedCopies(QString tempFolder, QString photo)
    : tempFolder(std::move(tempFolder)), photo(std::move(photo))
{
}

OpenedCopies::~OpenedCopies()
{
    for (const QString& file : made) {
        if (file != taken) {
            removeWorkingCopy(file, tempFolder, photo);
        }
    }
}

} // namespace orvel
