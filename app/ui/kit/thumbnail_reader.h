#pragma once
// Decoding of small previews (file cards, home sheets) in the worker pool:
// an image file read at a reduced size, never whole when that would be
// large. Qt's JPEG reader decodes straight at a smaller size; its PNG, GIF,
// TIFF, WebP and ICO readers decode the whole picture and scale afterwards,
// so a picture of those above the pixel budget (maxDecodedPixels, by the
// probe readerFitsPixelBudget) is not decoded at all. Plain function over
// values, safe on any thread.
#include <QImage>
#include <QSize>
#include <QString>

namespace orvel {

// The image of file with its sides scaled to box (fitted with
// Qt::KeepAspectRatio, covering with Qt::KeepAspectRatioByExpanding), never
// larger than the file's own size, orientation applied; a null image when the
// file is unreadable, gives no size, or is too large to decode whole.
QImage readThumbnail(QString file, QSize box, Qt::AspectRatioMode mode);

} // namespace orvel
