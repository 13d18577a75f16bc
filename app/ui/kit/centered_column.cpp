/*
 * Places one child by hand, without a layout, at the top centre. heightForWidth() feeds the size
 * hints and place(), so the height asked for and the height given follow the same width cap.
 */
#include "ui/kit/centered_column.h"

#include <QEvent>

#include <algorithm>

namespace orvel {

CenteredColumn::CenteredColumn(QWidget* child, int maxWidth, bool fill, QWidget* parent)
    : QWidget(parent), _child(child), _maxWidth(maxWidth), _fill(fill)
{
    _child->setParent(this);
    // Said in the policy too: a resizable scroll area asks only the policy,
    // and without it squeezes a tall body into its viewport instead of
    // scrolling it.
    QSizePolicy policy(QSizePolicy::Expanding, fill ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize CenteredColumn::sizeHint() const
{
    const QSize s = _child->sizeHint();
    // The width is at least 1 here, as a child without a size hint reports -1.
    return {std::min(s.width(), _maxWidth), heightForWidth(std::min(std::max(s.width(), 1), _maxWidth))};
}

QSize CenteredColumn::minimumSizeHint() const
{
    // Before the first sizing there is no width to measure with, so the cap stands in.
    return {0, _fill ? 0 : heightForWidth(width() > 0 ? width() : _maxWidth)};
}

int CenteredColumn::heightForWidth(int width) const
{
    const int w = std::min(width, _maxWidth);
    return _child->hasHeightForWidth() ? _child->heightForWidth(w) : _child->sizeHint().height();
}

void CenteredColumn::resizeEvent(QResizeEvent*)
{
    place();
}

bool CenteredColumn::event(QEvent* event)
{
    // The child's size needs changed; with no layout to react, the parent must be told and the
    // child placed here.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void CenteredColumn::place()
{
    const int w = std::min(width(), _maxWidth);
    const int h = _fill ? height() : std::min(height(), heightForWidth(w));
    // At width 1000 with a cap of 680, the child starts at x 160.
    _child->setGeometry((width() - w) / 2, 0, w, h);
}

QMargins centeredPadding(int windowWidth, QMargins insets, int maxWidth)
{
    // Width 1000 gives 160; width 700 gives 10, so an inset of 12 wins.
    const int side = std::max(0, (windowWidth - maxWidth) / 2);
    return {std::max(insets.left(), side), insets.top(), std::max(insets.right(), side), insets.bottom()};
}

} // namespace orvel
