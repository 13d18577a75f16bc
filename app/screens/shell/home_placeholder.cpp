/*
 * Paints a centred card with a shadow, holding a caption, a heading, an accent rule and a line of
 * body text. The theme and the catalogue are read during painting, so a repaint is enough to show
 * a change in either.
 */
#include "screens/shell/home_placeholder.h"

#include "ui/catalogue_of.h"
#include "ui/theme/style_builders.h"
#include "ui/theme/theme_scope.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace orvel {

namespace {

// Sets font and pen on each call, so a text never takes over what the drawing before it left in
// the painter.
void drawText(QPainter& painter, const QRectF& box, const QString& text, const TextStyle& style, int flags)
{
    painter.setFont(style.font());
    painter.setPen(style.color);
    painter.drawText(box, flags, text);
}

} // namespace

HomePlaceholder::HomePlaceholder(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomePlaceholder"));
}

QString HomePlaceholder::heading() const
{
    return QStringLiteral("Orvel");
}

QString HomePlaceholder::caption() const
{
    return catalogueOf(this)->homeAllTools().toUpper();
}

QString HomePlaceholder::body() const
{
    return catalogueOf(this)->desktopDropTitle();
}

void HomePlaceholder::paintEvent(QPaintEvent*)
{
    const OrvelTheme& theme = ThemeScope::of(this);
    const DesktopPalette& desk = DesktopThemeContext::desk(theme);
    const OrvelColors& colors = colorsOf(theme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), desk.base);

    const auto align = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
    // The card is 560 wide, or keeps 24 pixels free on each side when the widget is narrower: a
    // width of 500 gives 452.
    const QRectF card(QPointF(0, 0), QSizeF(std::min(560.0, width() - 48.0), 260));
    const QRectF box = card.translated((width() - card.width()) / 2, (height() - card.height()) / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    // The shadow comes first so that the filled card covers the part beneath it.
    paintShadows(painter, shape, hardShadow(theme));
    painter.setPen(QPen(desk.border, 1));
    painter.setBrush(desk.panel);
    painter.drawPath(shape);

    const TextStyle label = deskLabel(theme);
    const TextStyle title = theme.text.headlineLarge;
    TextStyle text = theme.text.bodyMedium;
    text.color = desk.muted;
    // Rows are offsets from the card's top: caption 36 to 56, heading 64 to 144, rule 152 to 156,
    // body 172 to 228, which leaves 32 of the 260 free below.
    drawText(painter, QRectF(box.left() + 24, box.top() + 36, box.width() - 48, 20), caption(), label, align);
    drawText(painter, QRectF(box.left() + 24, box.top() + 64, box.width() - 48, 80), heading(), title, align);
    // The accent rule under the product name.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.accent);
    painter.drawRoundedRect(QRectF(box.center().x() - 24, box.top() + 152, 48, 4), 2, 2);
    drawText(painter, QRectF(box.left() + 24, box.top() + 172, box.width() - 48, 56), body(), text, align);
}

} // namespace orvel
