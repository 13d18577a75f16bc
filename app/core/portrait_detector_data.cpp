/*
 * Names the cascade files relative to a data folder and checks them on disk, stopping at the first
 * unusable one.
 */
#include "core/portrait_detector_data.h"

#include <QDir>
#include <QFileInfo>

namespace orvel {

QString defaultPortraitDataFolder()
{
    return QStringLiteral("/usr/share/opencv4");
}

QStringList portraitCascadeFiles()
{
    return {QStringLiteral("lbpcascades/lbpcascade_frontalface_improved.xml"),
            QStringLiteral("haarcascades/haarcascade_frontalface_default.xml"),
            QStringLiteral("haarcascades/haarcascade_eye.xml"), QStringLiteral("haarcascades/haarcascade_smile.xml")};
}

bool hasPortraitDetectorData(const QString& folder)
{
    // QDir takes an empty path as the current directory, so files there could match.
    if (folder.isEmpty()) {
        return false;
    }
    const QDir dir(folder);
    for (const QString& name : portraitCascadeFiles()) {
        const QFileInfo file(dir.filePath(name));
        // isFile() follows links, so a link to a readable, non-empty file passes.
        if (!file.isFile() || !file.isReadable() || file.size() == 0) {
            return false;
        }
    }
    return true;
}

} // namespace orvel
