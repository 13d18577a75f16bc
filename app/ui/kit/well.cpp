/*
 * Paints a rounded background and places one child inside it. Each resize lays out the child and
 * then rebuilds the mask, which also cuts off the child's corners. The mask and the background use
 * the same radius and must keep doing so.
 */
#include "ui/kit/well.h"

#include "ui/kit/kit_paint.h"

#include <QPainter>
#include <QRegion>
#include <QStyle>

namespace orvel {

void clipToRoundedRect(QWidget* w, double r)
{
    // Without an area there is no shape to cut, so any earlier mask stays until the next call.
    if (w->width() <= 0 || w->height() <= 0) {
        return;
    }
    const QPainterPath path = kit::roundedRect(QRectF(w->rect()), r);
    w->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

Well::Well(QWidget* child, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), _child(child), _alignment(alignment)
{
    if (_child) {
        _child->setParent(this);
    }
}

QSize Well::sizeHint() const
{
    return _child ? _child->sizeHint().expandedTo(QSize(48, 48)) : QSize(48, 48);
}

void Well::resizeEvent(QResizeEvent*)
{
    if (_child) {
        const QSize want = _child->sizeHint().boundedTo(size());
        // An expanding child fills that direction; otherwise its hint applies, capped at the well.
        // In a 300 by 200 well, a fixed child hinting 400 by 100 gets 300 by 100.
        const QSize s(_child->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag ? width() : want.width(),
                      _child->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag ? height() : want.height());
        _child->setGeometry(QStyle::alignedRect(layoutDirection(), _alignment, s, rect()));
    }
    clipToRoundedRect(this, kit::radius(this, 24));
}

void Well::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    kit::paintBox(p, rect(), kit::radius(this, 24), kit::roles(this).well, {}, 0);
}

} // namespace orvel
