/*
 * Centres a child in a larger area and runs one action for a mouse release inside that area; the
 * child ignores the mouse so that the release lands here.
 */
#include "ui/kit/min_tap.h"

#include <QMouseEvent>

namespace orvel {

MinTap::MinTap(std::function<void()> onTap, QWidget* child, int minimum, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)), _child(child), _minimum(minimum)
{
    _child->setParent(this);
    // Clicks on the child count as clicks on the area.
    _child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
}

QSize MinTap::sizeHint() const
{
    // A 20 by 60 child with a minimum of 48 gives 48 by 60.
    return _child->sizeHint().expandedTo(QSize(_minimum, _minimum));
}

void MinTap::resizeEvent(QResizeEvent*)
{
    const QSize s = _child->sizeHint().boundedTo(size());
    _child->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

void MinTap::mouseReleaseEvent(QMouseEvent* event)
{
    // Dragging out of the area before the release cancels the tap.
    if (_onTap && rect().contains(event->position().toPoint())) {
        _onTap();
    }
}

} // namespace orvel
