#pragma once
// Decoding of small previews (file cards, home sheets) in the worker pool,
// through the one decoding entry for pictures from outside (readPicture,
// services/image/picture_reader.h): only the format the bytes show, the
// header checked against the pixel and coefficient budgets before anything
// is decoded, a JPEG decoded straight at a smaller size. Plain function over
// values, safe on any thread.
#include <QImage>
#include <QSize>
#include <QString>

namespace orvel {

// The image of file with its sides scaled to box (fitted with
// Qt::KeepAspectRatio, covering with Qt::KeepAspectRatioByExpanding), never
// larger than the file's own size, orientation applied; a null image when the
// file is unreadable, not a picture by its bytes, or over the budgets.
QImage readThumbnail(QString file, QSize box, Qt::AspectRatioMode mode);

} // namespace orvel
