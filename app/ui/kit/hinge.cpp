/*
 * Splits a space at a hinge, whose own strip belongs to neither pane: with a vertical hinge from
 * 500 to 520 in a width of 1000, the panes are 500 and 480 wide.
 */
#include "ui/kit/hinge.h"

namespace orvel {

QRectF Hinge::firstPane(QSizeF size) const
{
    return vertical() ? QRectF(0, 0, bounds.left(), size.height()) : QRectF(0, 0, size.width(), bounds.top());
}

QRectF Hinge::secondPane(QSizeF size) const
{
    return vertical() ? QRectF(QPointF(bounds.right(), 0), QPointF(size.width(), size.height()))
                      : QRectF(QPointF(0, bounds.bottom()), QPointF(size.width(), size.height()));
}

std::optional<Hinge> Hinge::of(const QWidget*)
{
    return std::nullopt;
}

} // namespace orvel
