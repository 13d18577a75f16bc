/*
 * Paints an icon with wrapped text beside it, in a widget whose height depends on its width.
 * heightForWidth measures the text with the font and wrapping that the painting uses, the size
 * hint takes its height from there, and a change of width makes the layout ask again. In a
 * right-to-left layout the icon and the text swap sides.
 */
#include "ui/kit/notice.h"

#include "ui/kit/kit_paint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>

namespace orvel {

namespace {
constexpr int top = 8, iconSize = 18, iconGap = 8;
}

// An icon passed in wins; KitIcon::none picks one by the warning flag.
Notice::Notice(const QString& text, bool warning, KitIcon icon, QWidget* parent)
    : QWidget(parent), _text(text), _warning(warning),
      _icon(icon != KitIcon::none ? icon : (warning ? KitIcon::warning : KitIcon::checkCircle))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

int Notice::heightForWidth(int width) const
{
    const QFontMetricsF m(kit::fontOf(kit::smallStyle(this), _text));
    // At width 320 the text gets 320 - 18 - 8 = 294. The floor of 10 keeps the wrap width positive
    // in a very narrow widget.
    const QRectF r =
        m.boundingRect(QRectF(0, 0, std::max(10, width - iconSize - iconGap), 10000), Qt::TextWordWrap, _text);
    // Text lower than the icon still gets the icon's height: 8 + 18 = 26.
    return top + int(std::ceil(std::max<double>(iconSize, r.height())));
}

QSize Notice::sizeHint() const
{
    return {320, heightForWidth(width() > 0 ? width() : 320)};
}

void Notice::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The height hint follows the width; a layout that placed the notice at
    // another width asks again.
    if (event->size().width() != event->oldSize().width()) {
        updateGeometry();
    }
}

void Notice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const kit::Roles r = kit::roles(this);
    const QColor color = _warning ? r.warning : r.quiet;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF iconRect(rtl ? width() - iconSize : 0, top, iconSize, iconSize);
    paintKitIcon(p, _icon, iconRect, color);
    TextStyle s = kit::smallStyle(this);
    s.color = color;
    p.setFont(kit::fontOf(s, _text));
    p.setPen(color);
    const QRectF textRect(rtl ? 0 : iconSize + iconGap, top, width() - iconSize - iconGap, height() - top);
    p.drawText(textRect, int((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop | Qt::TextWordWrap), _text);
}

} // namespace orvel
