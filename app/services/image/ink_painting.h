#pragma once
// Painting and exporting freehand strokes (the stroke record is a model).
#include "models/ink_stroke.h"

#include <QList>
#include <QSizeF>
#include <QString>

class QPainter;

namespace orvel {

// Paints strokes onto a canvas of the given logical size.
void paintStrokes(QPainter& painter, QSizeF size, const QList<InkStroke>& strokes);
// Paints strokes on a transparent image of size rounded to whole pixels and
// writes it to file as PNG (staged and renamed); returns file. Throws
// OperationError when the image cannot be encoded or the file not written.
QString exportStrokesPng(const QList<InkStroke>& strokes, QSizeF size, const QString& file);

} // namespace orvel
