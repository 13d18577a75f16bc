/*
 * Brings pictures into a markup image folder and reads them back for painting. An import decodes
 * the source, shrinks it if needed, picks the format, encodes and writes the file; the coroutine
 * only packs a message and awaits that work on a worker. Import and copy report failure by
 * exception, while decoding for display returns none.
 */
#include "services/markup/markup_image.h"

#include "core/app_exception.h"
#include "core/run_on_worker.h"
#include "services/image/image_ops.h"
#include "services/image/picture_reader.h"
#include "services/io/file_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace orvel {

ImportMarkupImageAnswer importMarkupImageJob(const ImportMarkupImageMessage& message)
{
    WorkingImage decoded = decodeImageFile(message.input);
    QImage image = decoded.image;
    const int longer = std::max(image.width(), image.height());
    // Both sides are scaled by the same factor: 4000 x 3000 becomes 2000 x 1500. The floor of 1
    // matters for thin pictures, since 5000 x 1 would otherwise round to a height of 0.
    if (longer > 2000) {
        const int w = std::max(1, int(std::lround(double(image.width()) * 2000 / longer)));
        const int h = std::max(1, int(std::lround(double(image.height()) * 2000 / longer)));
        image = resizeArea(image, w, h);
    }
    const bool png = image.hasAlphaChannel() || QFileInfo(message.input).suffix().toLower() == QLatin1String("png");
    const QString fileName = message.name + (png ? QStringLiteral(".png") : QStringLiteral(".jpg"));
    WorkingImage out;
    out.image = image;
    const QByteArray bytes = encodeImage(out, png ? QStringLiteral("png") : QStringLiteral("jpg"));
    // mkdir makes only the last folder of the path, so the parent must exist. Its result is
    // ignored because it is also false when the folder is already there.
    QDir().mkdir(message.outputDir);
    writeFileAtomicSync(QDir(message.outputDir).filePath(fileName), bytes);
    // The values are matched by position: height, name, width.
    return {image.height(), fileName, image.width()};
}

JobTask<ImportMarkupImageAnswer> importMarkupImage(QString file, QString directory, QString name)
{
    // Named, not temporaries of the co_return: GCC 12 destroys those twice.
    const ImportMarkupImageMessage message{file, name, directory};
    QCoro::Task<ImportMarkupImageAnswer> work = runOnWorker(nullptr, &importMarkupImageJob, message);
    ImportMarkupImageAnswer answer = co_await std::move(work);
    co_return answer;
}

// A maxWidth of zero or less is raised to 1 before it is used as the limit.
std::optional<QImage> decodeMarkupImage(const QString& file, int maxWidth)
{
    // Written upright by the import: its stored orientation is the one shown.
    QImage image = readPicture(file, PictureRequest::atMostWide(std::max(1, maxWidth), false));
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

// The source is read whole into memory and closed before the target is written.
JobTask<void> copyImageFile(QString from, QString to)
{
    QFile file(from);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileSystemError(FileSystemErrorKind::general, from, file.errorString());
    }
    const QByteArray bytes = file.readAll();
    file.close();
    co_await writeBytesAtomic(to, bytes);
}

} // namespace orvel
