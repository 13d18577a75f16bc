/*
 * Hosts one page and places it again at each resize. Without a hinge the page fills the widget;
 * with one it moves into a SubScreen laid over the chosen pane, and the background painted here
 * shows in the rest.
 */
#include "ui/kit/hinge_safe.h"

#include "ui/kit/kit_paint.h"
#include "ui/kit/sub_screen.h"

#include <QPainter>

namespace orvel {

HingeSafe::HingeSafe(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    if (_child) {
        _child->setParent(this);
    }
}

QRectF HingeSafe::paneFor(const Hinge& hinge, QSizeF size)
{
    const QRectF first = hinge.firstPane(size);
    const QRectF second = hinge.secondPane(size);
    if (hinge.vertical()) {
        return second.width() > first.width() ? second : first;
    }
    return first.height() > second.height() ? first : second;
}

QWidget* HingeSafe::wrapPage(QWidget* page, bool firstOfNavigator)
{
    if (firstOfNavigator || dynamic_cast<HingeAware*>(page)) {
        return page;
    }
    return new HingeSafe(page);
}

void HingeSafe::resizeEvent(QResizeEvent*)
{
    place();
}

void HingeSafe::place()
{
    // Inside a SubScreen the page already has its pane, so the hinge must not be applied a second
    // time.
    const auto hinge = SubScreen::within(this) ? std::nullopt : Hinge::of(this);
    if (!hinge) {
        if (_child) {
            _child->setGeometry(rect());
        }
        return;
    }
    // The pane is in window coordinates and is shifted into this widget's own: a pane starting at
    // 520 in a widget 60 from the window's left starts at 460.
    const QRectF pane = paneFor(*hinge, window()->size()).translated(-QPointF(mapTo(window(), QPoint(0, 0))));
    // Made once; later resizes just move it.
    if (!_sub) {
        _sub = new SubScreen(pane, _child, size(), this);
        _sub->show();
    }
    _sub->setGeometry(pane.toRect().intersected(rect()));
}

void HingeSafe::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kit::roles(this).background);
}

} // namespace orvel
