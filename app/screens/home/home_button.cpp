/*
 * Painting is handed to a stored function along with a hover flag that the enter and leave events
 * maintain, while clicks reach the tap callback through the clicked signal of QAbstractButton.
 * Children laid over the button are remembered with their offsets and placed again at every
 * resize, since both mirroring and centring depend on the current size.
 */
#include "screens/home/home_button.h"

#include <QPainter>

namespace orvel {

HomeButton::HomeButton(QString label, Paint paint, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent)
    , _paint(std::move(paint))
{
    setAccessibleName(label);
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    if (onTap) {
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
    }
}

void HomeButton::placeLeading(QWidget* child, int x, int y)
{
    child->setParent(this);
    // Clicks and hovering over the child reach the button beneath it.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    _leading.append({child, x, y});
    // Qt keeps a child hidden when it joins a parent that is already visible.
    if (isVisible()) {
        child->show();
    }
    placeChildren();
}

void HomeButton::placeChildren()
{
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (const Leading& l : _leading) {
        if (!l.child) {
            continue;
        }
        const int w = l.child->width();
        const int y = l.y < 0 ? (height() - l.child->height()) / 2 : l.y;
        // Right to left, a child 28 wide at x 12 in a button 300 wide lands at 300 - 12 - 28 =
        // 260.
        l.child->move(rtl ? width() - l.x - w : l.x, y);
    }
}

void HomeButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeChildren();
}

void HomeButton::paintEvent(QPaintEvent*)
{
    if (!_paint) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    _paint(this, painter, _hovered);
}

void HomeButton::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HomeButton::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace orvel
