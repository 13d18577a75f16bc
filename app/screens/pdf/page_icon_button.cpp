/*
 * Draws a round button with a page icon in the colours of the current theme and runs the given
 * callback on a click.
 */
#include "screens/pdf/page_icon_button.h"

#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"

#include <QPainter>

namespace orvel {

PageIconButton::PageIconButton(
    PageIcon icon, const QString& tooltip, std::function<void()> onTap, int size, QWidget* parent)
    : QAbstractButton(parent)
    , _icon(icon)
    , _size(size)
{
    kit::setToolTipText(this, tooltip);
    setAccessibleName(tooltip);
    if (onTap) {
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
    }
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize PageIconButton::sizeHint() const
{
    // The widget is larger than its circle by the room the shadow takes, since painting is clipped
    // to the widget.
    const int room = int(kit::shadowRoom(this));
    return {_size + room, _size + room};
}

void PageIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    const QRectF circle(0, 0, _size, _size);
    kit::paintBox(p, circle, _size / 2.0, underMouse() && isEnabled() ? r.canvas : r.surface, r.rule,
        kit::borderWidth(this), isEnabled() ? kit::shadow(this) : QList<BoxShadow>{});
    // The icon keeps 20 units whatever the button's size: at size 40 it spans 10 to 30 both ways.
    paintPageIcon(p, _icon, QRectF(circle.center() - QPointF(10, 10), QSizeF(20, 20)), isEnabled() ? r.body : r.quiet);
}

} // namespace orvel
