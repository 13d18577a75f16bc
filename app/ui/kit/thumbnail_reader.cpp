#include "ui/kit/thumbnail_reader.h"

#include "services/image/image_ops.h"

#include <QImageReader>

namespace orvel {

QImage readThumbnail(QString file, QSize box, Qt::AspectRatioMode mode)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty()) {
        return {};
    }
    if (!readerFitsPixelBudget(reader, file)) {
        return {};
    }
    const QSize scaled = full.scaled(box, mode);
    if (scaled.width() < full.width() && scaled.height() < full.height()) {
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    }
    return reader.read();
}

} // namespace orvel
