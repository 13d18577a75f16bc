/*
 * Draws strokes whose points and widths are fractions of the canvas, so one stroke list fits a
 * canvas of any size. exportStrokesPng runs the same painting on a transparent image, encodes it
 * into memory and only then replaces the target file, so a failed encode leaves that file
 * untouched.
 */
#include "services/image/ink_painting.h"

#include "core/operation_error.h"
#include "core/preference_store.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <stdexcept>

namespace orvel {

void paintStrokes(QPainter& painter, QSizeF size, const QList<InkStroke>& strokes)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const InkStroke& stroke : strokes) {
        if (stroke.points.isEmpty()) {
            continue;
        }
        // Width scales with the canvas width alone: 0.01 on a canvas 800 wide gives a pen of 8,
        // whatever the height.
        const double w = stroke.width * size.width();
        painter.setCompositionMode(stroke.highlighter ? QPainter::CompositionMode_Multiply
                                                      : QPainter::CompositionMode_SourceOver);
        auto at = [&](int i) { return QPointF(stroke.points[i].x() * size.width(), stroke.points[i].y() * size.height()); };
        // A path with a single point has no length to stroke, so a tap becomes a filled dot of
        // diameter w.
        if (stroke.points.size() == 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(stroke.color));
            painter.drawEllipse(at(0), w / 2, w / 2);
            continue;
        }
        // Each recorded point is the control point of a curve ending halfway to the next one,
        // which rounds the corners. The curves stop at the last midpoint, so the closing lineTo
        // reaches the final point.
        QPainterPath path(at(0));
        for (int j = 1; j < stroke.points.size(); ++j) {
            path.quadTo(at(j - 1), (at(j - 1) + at(j)) / 2);
        }
        path.lineTo(at(int(stroke.points.size()) - 1));
        QPen pen(QColor::fromRgba(stroke.color), w);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.restore();
}

QString exportStrokesPng(const QList<InkStroke>& strokes, QSizeF size, const QString& file)
{
    QByteArray png;
    {
        QImage image(std::max(1, int(std::lround(size.width()))), std::max(1, int(std::lround(size.height()))),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is read for encoding.
            QPainter painter(&image);
            paintStrokes(painter, size, strokes);
        }
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            throw OperationError("Could not encode the drawing.");
        }
    }
    // Staged and renamed: a link at file is replaced, never written through
    // (as QSaveFile would).
    QString error;
    if (!replaceFileAtomically(file, png, &error)) {
        throw OperationError("Could not write " + file + ": " + error);
    }
    return file;
}

} // namespace orvel
