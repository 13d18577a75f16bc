#pragma once
// InkStroke: one freehand stroke, immutable once finished. Points are canvas
// fractions (x 0 at the left to 1 at the right, y 0 at the top to 1 at the
// bottom); width is a fraction of the canvas width; a highlighter stroke
// carries its translucency in the colour's alpha and paints with a multiply
// blend.
#include <QList>
#include <QPointF>
#include <QtGlobal>

namespace orvel {

struct InkStroke {
    quint32 color = 0xFF000000;
    double width = 0.004;
    bool highlighter = false;
    QList<QPointF> points;
};

} // namespace orvel
