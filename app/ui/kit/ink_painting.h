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
// writes it to file as PNG; throws std::runtime_error ("Could not encode the
// drawing.") when it cannot be encoded, and on a write failure.
QString exportStrokesPng(const QList<InkStroke>& strokes, QSizeF size, const QString& file);

} // namespace orvel
