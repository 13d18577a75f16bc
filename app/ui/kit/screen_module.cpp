/*
 * Paints a rounded panel under a column of children, with the gradient laid over the module fill.
 * Clipping and painting take the same radius, so both follow the same corners.
 */
#include "ui/kit/screen_module.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/well.h"

#include <QPainter>
#include <QVBoxLayout>

namespace orvel {

ScreenModule::ScreenModule(QList<QWidget*> children, QMargins padding, double radius, QRadialGradient gradient,
                           QWidget* parent)
    : QWidget(parent), _radius(radius), _gradient(std::move(gradient))
{
    // Set here so the caller need not: a centre of (0.5, 0.5) is the middle at any panel size.
    _gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    auto* column = kit::column(this, {padding}, 0);
    for (QWidget* child : children) {
        column->addWidget(child);
    }
}

void ScreenModule::resizeEvent(QResizeEvent*)
{
    clipToRoundedRect(this, kit::radius(this, _radius));
}

void ScreenModule::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const kit::Roles r = kit::roles(this);
    const double rad = kit::radius(this, _radius);
    const QPainterPath shape = kit::roundedRect(QRectF(rect()), rad);
    p.fillPath(shape, r.module);
    p.fillPath(shape, QBrush(_gradient));
    p.setPen(QPen(r.moduleBorder, 1));
    p.setBrush(Qt::NoBrush);
    // The inset of half a pixel keeps the 1-wide line inside the widget; the radius shrinks with
    // it but stops at 0.
    p.drawPath(kit::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, rad - 0.5)));
}

} // namespace orvel
