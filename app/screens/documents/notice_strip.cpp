#include "screens/documents/notice_strip.h"

#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvel {

NoticeStrip::NoticeStrip(QString message, Tone tone, QWidget* parent)
    : QWidget(parent), _message(std::move(message)), _tone(tone)
{
    // Its height follows its width: a fixed height would hold the one of the
    // width it had before a layout narrowed it, and cut the wrapped lines off.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRectF NoticeStrip::textRect(double width) const
{
    return QRectF(16 + 18 + 8, 8, std::max(40.0, width - 16 - 18 - 8 - 16), 0);
}

int NoticeStrip::heightForWidth(int width) const
{
    const QFont font = kit::fontOf(kit::smallStyle(this), _message);
    const QRectF room = textRect(width);
    const QRectF used = QFontMetricsF(font).boundingRect(QRectF(0, 0, room.width(), 10000), Qt::TextWordWrap, _message);
    return int(std::ceil(std::max(18.0, used.height()))) + 16;
}

QSize NoticeStrip::sizeHint() const
{
    return {400, heightForWidth(std::max(width(), 400))};
}

void NoticeStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelColors& c = kit::colorsFor(this);
    QColor ink = c.inkMuted;
    if (_tone == Tone::info) {
        // A tint of the information colour: the full colour is also the light
        // theme's information ink, and the message would vanish on it.
        QColor tint = c.info;
        tint.setAlphaF(0.14);
        p.fillRect(rect(), c.surface);
        p.fillRect(rect(), tint);
        ink = c.infoInk;
    } else {
        p.fillRect(rect(), c.surfaceMuted);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF icon(rtl ? width() - 16 - 18 : 16, (height() - 18) / 2.0, 18, 18);
    paintKitIcon(p, KitIcon::info, icon, ink);
    QRectF text = textRect(width());
    text.setHeight(height() - 16);
    if (rtl) {
        text.moveLeft(width() - text.right());
    }
    p.setPen(ink);
    p.setFont(kit::fontOf(kit::smallStyle(this), _message));
    p.drawText(text, Qt::TextWordWrap | Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), _message);
}

void NoticeStrip::setMessage(QString message)
{
    _message = std::move(message);
    updateGeometry();
    update();
}

} // namespace orvel
