/*
 * The card wraps its two texts at a given width, derives its height from the number of lines, and
 * paints the same lines from the same measurements. Layouts query the height through
 * heightForWidth, so that sum and the one in textBox must stay in step with what paintCard draws.
 * The base button supplies clicks, hover and the placing of the icon.
 */
#include "screens/home/quick_action_card.h"

#include "models/app_tool.h"
#include "screens/home/home_paint.h"
#include "ui/desktop/tool_icon_square.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/kit/wrapped_lines.h"
#include "ui/theme/desktop_palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace orvel {

namespace {

constexpr int leastHeight = 56;
// The icon starts at 12 and is 28 wide, which leaves 12 between it and the text.
constexpr double textStart = 52;
// Clears the arrow, whose box starts 26 from the end side, by 4.
constexpr double textEnd = 30;
constexpr double padding = 10;
constexpr double titleLineHeight = 18;
constexpr double subtitleLineHeight = 16;
constexpr double gap = 1;
constexpr int maxLines = 2;

// Only sizes and weights matter for measuring; painting takes the palette's colours.
TextStyle titleStyle(const QColor& color = {})
{
    return homeText(color, 13, 600);
}
TextStyle subtitleStyle(const QColor& color = {})
{
    return homeText(color, 12);
}

// Fonts taller than the usual line get their full height, so the result may exceed least but never
// falls below it.
double lineHeight(const TextStyle& style, const QString& text, double least)
{
    return std::max(least, QFontMetricsF(kit::fontOf(style, text)).height());
}

} // namespace

QuickActionCard::QuickActionCard(QuickAction action, std::function<void()> onTap, QWidget* parent)
    : HomeButton(action.title + QStringLiteral(". ") + action.subtitle, {}, std::move(onTap), parent)
    , _action(std::move(action))
{
    setObjectName(QStringLiteral("home-quick-action"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setPaint([](HomeButton* self, QPainter& p, bool hovered) {
        // The cast holds because the base passes itself as self, and this function is set on a
        // QuickActionCard.
        static_cast<QuickActionCard*>(self)->paintCard(p, hovered);
    });
    const AppTool& tool = AppTool::byId(_action.tool);
    auto* icon = new ToolIconSquare(toolKitIcon(tool), tool.category, 28);
    icon->resize(28, 28);
    placeLeading(icon, 12);
}

QStringList QuickActionCard::titleLinesAt(int width) const
{
    return kit::wrappedLines(
        _action.title, kit::fontOf(titleStyle(), _action.title), width - textStart - textEnd, maxLines);
}

QStringList QuickActionCard::subtitleLinesAt(int width) const
{
    return kit::wrappedLines(
        _action.subtitle, kit::fontOf(subtitleStyle(), _action.subtitle), width - textStart - textEnd, maxLines);
}

QRectF QuickActionCard::textBox() const
{
    const double title = lineHeight(titleStyle(), _action.title, titleLineHeight) * titleLines().size();
    const double subtitle = lineHeight(subtitleStyle(), _action.subtitle, subtitleLineHeight) * subtitleLines().size();
    // The text hangs from the top padding, so in a card held at the least height the spare room
    // falls below it.
    return homeMirrored(this, QRectF(textStart, padding, width() - textStart - textEnd, title + gap + subtitle));
}

int QuickActionCard::heightForWidth(int width) const
{
    const double title = lineHeight(titleStyle(), _action.title, titleLineHeight) * titleLinesAt(width).size();
    const double subtitle
        = lineHeight(subtitleStyle(), _action.subtitle, subtitleLineHeight) * subtitleLinesAt(width).size();
    // With lines of the least height, one line each gives 10 + 18 + 1 + 16 + 10 = 55, raised to
    // 56; a second subtitle line makes it 71.
    return std::max(leastHeight, int(std::ceil(padding + title + gap + subtitle + padding)));
}

QSize QuickActionCard::sizeHint() const
{
    // The hint's height is valid for the current width only, which is why resizeEvent has to
    // announce changes.
    return {HomeButton::sizeHint().width(), heightForWidth(width())};
}

QSize QuickActionCard::minimumSizeHint() const
{
    // A width of 0 lets the layout squeeze the card, whose texts then wrap or elide instead of
    // forcing the panel wider.
    return {0, leastHeight};
}

void QuickActionCard::resizeEvent(QResizeEvent* event)
{
    HomeButton::resizeEvent(event);
    // The layout bounds a fixed height by the hint it read at the old width:
    // a width that changes the lines asks it again.
    if (heightForWidth(event->oldSize().width()) != heightForWidth(event->size().width())) {
        updateGeometry();
    }
}

void QuickActionCard::paintCard(QPainter& p, bool hovered)
{
    const DesktopPalette& d = homePalette(this);
    p.setPen(QPen(hovered ? d.muted : d.border, 1));
    p.setBrush(hovered ? d.hover : Qt::transparent);
    // Half a pixel inwards puts the 1-wide outline on whole pixels inside the card.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const QRectF box = textBox();
    const Qt::Alignment align = Qt::AlignLeading | Qt::AlignVCenter;
    double y = box.top();
    // Both calls advance the same y, so the subtitle starts below however many lines the title
    // took.
    const auto paintLines = [&](const QStringList& lines, const TextStyle& style, const QString& text, double least) {
        const double line = lineHeight(style, text, least);
        p.setFont(kit::fontOf(style, text));
        p.setPen(style.color);
        for (const QString& shown : lines) {
            p.drawText(QRectF(box.left(), y, box.width(), line), int(align | Qt::TextSingleLine), shown);
            y += line;
        }
    };
    paintLines(titleLines(), titleStyle(d.text), _action.title, titleLineHeight);
    y += gap;
    paintLines(subtitleLines(), subtitleStyle(d.muted), _action.subtitle, subtitleLineHeight);
    // Dividing by 2.0 keeps the half pixel when the height is odd. The box is mirrored here, and
    // the icon is told the direction separately.
    paintKitIcon(p, KitIcon::arrowForward, homeMirrored(this, QRectF(width() - 26, (height() - 16) / 2.0, 16, 16)),
        d.muted, homeRightToLeft(this));
}

} // namespace orvel
