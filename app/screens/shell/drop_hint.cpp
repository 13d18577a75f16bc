/*
 * Paints a translucent veil over the whole widget and, inside a 32-pixel margin, an outlined box
 * with a download arrow above the catalogue's text. Theme colours and text are looked up again in
 * each paint event, so the widget keeps no copies that could go stale.
 */
#include "screens/shell/drop_hint.h"

#include "ui/catalogue_of.h"
#include "ui/theme/font_families.h"
#include "ui/theme/text_style.h"
#include "ui/theme/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

namespace orvel {

namespace {

// An arrow down onto a tray, in a box of the given size.
void paintDownload(QPainter& p, const QRectF& box, const QColor& color)
{
    // The stroke is a twelfth of the box's width, about 3.3 for a box of 40. Vertical offsets
    // below are fractions of the width too, so the drawing fits a square box.
    QPen pen(color, box.width() / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double x = box.center().x();
    const double w = box.width();
    p.drawLine(QPointF(x, box.top() + w * 0.12), QPointF(x, box.top() + w * 0.62));
    QPainterPath head;
    head.moveTo(x - w * 0.22, box.top() + w * 0.42);
    head.lineTo(x, box.top() + w * 0.64);
    head.lineTo(x + w * 0.22, box.top() + w * 0.42);
    p.drawPath(head);
    QPainterPath tray;
    tray.moveTo(box.left() + w * 0.14, box.top() + w * 0.7);
    tray.lineTo(box.left() + w * 0.14, box.top() + w * 0.86);
    tray.lineTo(box.right() - w * 0.14, box.top() + w * 0.86);
    tray.lineTo(box.right() - w * 0.14, box.top() + w * 0.7);
    p.drawPath(tray);
}

} // namespace

DropHint::DropHint(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DropHint"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString DropHint::text() const
{
    return catalogueOf(this)->desktopDropToOpen();
}

void DropHint::paintEvent(QPaintEvent*)
{
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor veil = desk.base;
    veil.setAlphaF(0.86f);
    p.fillRect(rect(), veil);

    const QRectF box = QRectF(rect()).adjusted(32, 32, -32, -32);
    // A widget 64 pixels or less across or high has nothing left inside the margins and gets the
    // veil alone.
    if (box.width() <= 0 || box.height() <= 0) {
        return;
    }
    p.setPen(QPen(desk.accent, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 12, 12);

    TextStyle style;
    style.family = fontFamilies::markupInter;
    style.size = 17;
    style.weight = 700;
    p.setFont(style.font());
    // Icon and text are placed from the centre: in a widget 400 high the icon spans 156 to 196 and
    // the text starts at 208.
    const QRectF icon(box.center().x() - 20, box.center().y() - 44, 40, 40);
    paintDownload(p, icon, desk.accent);
    p.setPen(desk.text);
    p.drawText(QRectF(box.left() + 16, box.center().y() + 8, box.width() - 32, 40),
               int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap), text());
}

} // namespace orvel
