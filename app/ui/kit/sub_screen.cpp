/*
 * Hosts a child that fills the widget and marks itself with a dynamic property, which descendants
 * find by walking up their parents.
 */
#include "ui/kit/sub_screen.h"

namespace orvel {

SubScreen::SubScreen(QRectF rect, QWidget* child, QSizeF area, QWidget* parent)
    : QWidget(parent), _rect(rect), _area(area), _child(child)
{
    setProperty("orvelSubScreen", true);
    if (_child) {
        _child->setParent(this);
    }
}

QMargins SubScreen::insetsFor(QRectF rect, QSizeF area, QMargins insets)
{
    // In an area 800 wide, a pane from 400 to 800 keeps its right inset and loses its left.
    return QMargins(rect.left() <= 0 ? insets.left() : 0, rect.top() <= 0 ? insets.top() : 0,
                    rect.right() >= area.width() ? insets.right() : 0,
                    rect.bottom() >= area.height() ? insets.bottom() : 0);
}

bool SubScreen::within(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w->property("orvelSubScreen").toBool()) {
            return true;
        }
    }
    return false;
}

void SubScreen::resizeEvent(QResizeEvent*)
{
    if (_child) {
        // Qualified because this class's own rect() returns the placement in the area, not the
        // widget's local rectangle.
        _child->setGeometry(QWidget::rect());
    }
}

} // namespace orvel
