#pragma once
// One freehand stroke: colour, width as a fraction of the canvas width, a
// highlighter flag (multiply blending) and points as fractions (0..1) of the
// canvas width and height. A plain record owned by the screen.
#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace orvel {

struct InkStroke {
    QColor color;
    double width = 0.01;
    bool highlighter = false;
    QList<QPointF> points;
};

// Paints strokes onto a canvas of the given logical size.
void paintStrokes(QPainter& painter, QSizeF size, const QList<InkStroke>& strokes);
// Paints strokes on a transparent image of size rounded to whole pixels and
// writes it to file as PNG; throws std::runtime_error ("Could not encode the
// drawing.") when it cannot be encoded, and on a write failure.
QString exportStrokesPng(const QList<InkStroke>& strokes, QSizeF size, const QString& file);

} // namespace orvel
