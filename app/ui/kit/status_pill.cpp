/*
 * Measures and paints a one-line label on a tinted box, with an optional icon before it. Measuring
 * and painting share one text style and the same upper-casing, so both must change together or the
 * text no longer fits its width. The on-device variant reuses all of this and only supplies its
 * text, its icon and, at each paint, its colour.
 */
#include "ui/kit/status_pill.h"

#include "ui/catalogue_of.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/style_builders.h"
#include "ui/theme/theme_scope.h"

#include <QPainter>

namespace orvel {

namespace {
constexpr double pillPadH = 10, pillHeight = 26, pillIconSize = 14, pillGap = 5;

TextStyle pillText(const QWidget* w, QColor color)
{
    return kit::mono(w, color, 11, 0.2, 700);
}
} // namespace

StatusPill::StatusPill(const QString& text, QColor color, KitIcon icon, QWidget* parent)
    : QWidget(parent), _color(color), _text(text), _icon(icon)
{
    setAccessibleName(text);
    // The hint is the widest the pill gets: a layout may shrink it but not stretch it, and its
    // height stays fixed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize StatusPill::sizeHint() const
{
    const double textW = kit::textWidth(pillText(this, _color), kit::upperCased(this, _text));
    // With an icon and text 50.3 wide: 20 + 19 + 50.3 = 89.3, rounded up to 90, plus 2 spare
    // pixels gives 92.
    return {int(std::ceil(2 * pillPadH + (_icon != KitIcon::none ? pillIconSize + pillGap : 0) + textW)) + 2, int(pillHeight)};
}

QSize StatusPill::minimumSizeHint() const
{
    const double few = kit::textWidth(pillText(this, _color), QStringLiteral("MMM"));
    const QSize full = sizeHint();
    // A text shorter than the three sample letters keeps its full width as the minimum, so the
    // minimum never exceeds the hint.
    return {std::min(full.width(), int(std::ceil(2 * pillPadH + (_icon != KitIcon::none ? pillIconSize + pillGap : 0) + few))),
            full.height()};
}

void StatusPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor fill = _color;
    fill.setAlphaF(OrvelThemeContext::isDark(this) ? 0.18f : 0.12f);
    kit::paintBox(p, rect(), kit::radius(this, 10), fill, {}, 0);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    double x = pillPadH;
    if (_icon != KitIcon::none) {
        const QRectF icon(rtl ? width() - x - pillIconSize : x, (pillHeight - pillIconSize) / 2, pillIconSize, pillIconSize);
        paintKitIcon(p, _icon, icon, _color);
        x += pillIconSize + pillGap;
    }
    // At width 100 with an icon, x is 29 and the text gets 61. Right to left it spans 10 to 71,
    // leaving the gap of 5 before the icon at 76.
    const QRectF text(rtl ? pillPadH : x, 0, width() - x - pillPadH, pillHeight);
    kit::drawText(p, text, kit::upperCased(this, _text), pillText(this, _color), Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft));
}

OnDevicePill::OnDevicePill(const QString& text, QWidget* parent) : StatusPill(text, QColor(), KitIcon::lock, parent) {}

OnDevicePill* OnDevicePill::create(const QWidget* context, QWidget* parent)
{
    // Built before it is placed in a window: the language on screen.
    try {
        return new OnDevicePill(l10nOf(context).uiProcessedOnDevice(), parent);
    } catch (const MissingLocalizationsError&) {
        // The context has no catalogue in reach, so the text comes from the current one instead of
        // failing.
        return new OnDevicePill(currentL10n()->uiProcessedOnDevice(), parent);
    }
}

void OnDevicePill::paintEvent(QPaintEvent* event)
{
    // The constructor passes an invalid colour; the role is looked up at each paint, before the
    // base class uses it, so a theme change shows at the next repaint.
    _color = kit::roles(this).onDevice;
    StatusPill::paintEvent(event);
}

} // namespace orvel
