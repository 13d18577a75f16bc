/*
 * Paints a muted rounded box that keeps a page's proportion inside whatever size the layout gives.
 */
#include "screens/viewers/page_placeholder.h"

#include "ui/kit/kit_paint.h"

#include <QPainter>

#include <algorithm>

namespace orvel {

PagePlaceholder::PagePlaceholder(double aspect, double radius, int hintWidth, QSizePolicy::Policy vertical,
                                 QWidget* parent)
    : QWidget(parent), _aspect(aspect), _radius(radius), _hintWidth(hintWidth)
{
    setSizePolicy(QSizePolicy::Expanding, vertical);
}

void PagePlaceholder::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kit::colorsFor(this).surfaceMuted);
    // With aspect 0.75, a widget 300 wide and 500 tall gets a box 400 tall; at 200 tall the box is
    // 200.
    const double h = std::min<double>(height(), width() / _aspect);
    p.drawRoundedRect(QRectF(0, 0, width(), h), _radius, _radius);
}

} // namespace orvel
