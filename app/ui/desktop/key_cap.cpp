/*
 * Draws a keycap as two nested rounded boxes and works out the widget's fixed size from the same
 * font and padding that the painting uses. sizeHint and paintEvent both branch on showsIcon and
 * share labelFont and the constants here, so a change to a metric in one has to hold in the other.
 */
#include "ui/desktop/key_cap.h"

#include "ui/kit/kit_paint.h"
#include "ui/theme/font_families.h"
#include "ui/theme/theme_scope.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvel {

namespace {
constexpr double radius = 5;
constexpr double capIconSide = 12.5;
constexpr double padX = 6;
constexpr double fontSize = 11;
constexpr double lineHeight = 1.5;
} // namespace

QString commandPaletteKeys()
{
    return QStringLiteral("Ctrl K");
}

KeyCap::KeyCap(QString label, KitIcon icon, QWidget* parent) : QWidget(parent), _label(std::move(label)), _icon(icon)
{
    setAccessibleName(_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont KeyCap::labelFont() const
{
    QFont f(fontFamilies::jetBrainsMono);
    f.setPixelSize(int(fontSize));
    return f;
}

// The larger of height and padded content keeps a short label from making a cap narrower than it
// is tall. The height is 11 * 1.5 + 3 = 19.5, rounded up to 20; an icon cap is 12.5 + 12 + 2 =
// 26.5 wide, rounded up to 27.
QSize KeyCap::sizeHint() const
{
    // One text line, plus the 1-wide top and 2-wide bottom border.
    const double inner = fontSize * lineHeight;
    const double height = inner + 3;
    const double content = showsIcon() ? capIconSide : QFontMetricsF(labelFont()).horizontalAdvance(_label);
    const double width = std::max(height, content + 2 * padX + 2);
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void KeyCap::paintEvent(QPaintEvent*)
{
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(0, 0, width(), height());
    // The border colour fills the outer box; the key face leaves 1 at the
    // top and sides and 2 at the bottom.
    p.setPen(Qt::NoPen);
    p.setBrush(desk.border);
    p.drawPath(kit::roundedRect(outer, radius));
    const QRectF face = outer.adjusted(1, 1, -1, -2);
    p.setBrush(desk.panel);
    // One less than the outer radius, as the face is inset by 1, so the border stays even around
    // the corners.
    p.drawPath(kit::roundedRect(face, radius - 1));
    if (showsIcon()) {
        const QRectF box(face.center().x() - capIconSide / 2, face.center().y() - capIconSide / 2, capIconSide, capIconSide);
        paintKitIcon(p, _icon, box, desk.muted, layoutDirection() == Qt::RightToLeft);
        return;
    }
    p.setFont(labelFont());
    p.setPen(desk.muted);
    p.drawText(face, Qt::AlignCenter, _label);
}

} // namespace orvel
