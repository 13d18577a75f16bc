#pragma once
// Markup pictures: bringing a picked image into the session's image folder in
// a normal form (at most 2000 pixels on the longer side, PNG when it has
// alpha or was a PNG, else JPEG), decoding a picture file for painting, and
// copying picture files between image folders.
#include "services/jobs/job_task.h"

#include <QImage>
#include <QString>

#include <optional>

namespace orvel {

struct ImportMarkupImageMessage {
    QString input;
    QString name;      // without extension
    QString outputDir;
};

struct ImportMarkupImageAnswer {
    int height = 0;
    QString name; // with extension
    int width = 0;
};

// The worker's body; throws the image engine's AppExceptions.
ImportMarkupImageAnswer importMarkupImageJob(const ImportMarkupImageMessage& message);
JobTask<ImportMarkupImageAnswer> importMarkupImage(QString file, QString directory, QString name);
// At most maxWidth wide, never enlarged; none on any failure.
std::optional<QImage> decodeMarkupImage(const QString& file, int maxWidth);
JobTask<void> copyImageFile(QString from, QString to);

} // namespace orvel
