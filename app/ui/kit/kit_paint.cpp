/*
 * Gives the kit's controls their theme values and draws their boxes and texts. Colours start from
 * colorsFor, while isDesk decides whether the border and radius a control asks for are reduced.
 * Text goes through fontOf both when it is measured and when it is drawn, so that widths agree
 * with what is painted. The functions keep no state: values are worked out from the context widget
 * at each call, and the two larger painting functions restore the painter they change.
 */
#include "ui/kit/kit_paint.h"

#include "ui/kit/wrapped_lines.h"

#include "l10n/message_rules.h"

#include "ui/catalogue_of.h"
#include "ui/theme/font_families.h"
#include "ui/theme/text_direction.h"
#include "ui/theme/theme_scope.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace orvel::kit {

const OrvelColors& colorsFor(const QWidget* context)
{
    // A control built before it is placed under a themed window paints
    // with the light set until it is.
    try {
        return OrvelThemeContext::colors(context);
    } catch (const MissingThemeExtension&) {
        return OrvelColors::light();
    }
}

Roles roles(const QWidget* context)
{
    // The result is a copy taken from the current theme, so a caller that keeps it across a theme
    // change paints old colours. Some roles share one source: canvas and iconWell are both
    // surfaceMuted, body and iconWellInk both ink.
    const OrvelColors& c = colorsFor(context);
    Roles r;
    r.surface = c.surface;
    r.canvas = c.surfaceMuted;
    r.background = c.background;
    r.body = c.ink;
    r.quiet = c.inkMuted;
    r.highlightFill = c.accent;
    r.highlightText = c.onAccent;
    r.warning = c.warning;
    r.selection = c.solid;
    r.selectedText = c.onSolid;
    r.placeholder = c.hairline;
    r.paper = c.paper;
    r.paperLine = c.paperLine;
    r.onDevice = c.success;
    r.rule = c.stroke;
    r.divider = c.divider;
    r.well = c.well;
    r.module = c.inverse;
    r.moduleBorder = c.inverseLine;
    r.mutedDot = c.inactive;
    r.iconWell = c.surfaceMuted;
    r.iconWellInk = c.ink;
    r.favorite = c.typeOrange;
    return r;
}

bool isDesk(const QWidget* context)
{
    return ThemeScope::of(context).desk.has_value();
}

double borderWidth(const QWidget* context, double asked)
{
    // A cap, not a fixed width: under the desktop theme 2 becomes 1, while 0 stays 0 and the box
    // remains borderless.
    return isDesk(context) ? std::min(asked, 1.0) : asked;
}

double radius(const QWidget* context, double asked)
{
    // A radius of 999 or more asks for fully round ends and passes through under either theme;
    // roundedRect then cuts it down to the box.
    if (!isDesk(context) || asked >= 999) {
        return asked;
    }
    // The desktop theme's small radii: cards 8, keys 6, chips 4.
    if (asked >= 16) {
        return 8;
    }
    if (asked >= 8) {
        return 6;
    }
    // Under the desktop theme 20 gives 8, 12 gives 6, 5 gives 4, and a radius already below 4 is
    // kept.
    return std::min(asked, 4.0);
}

QList<BoxShadow> shadow(const QWidget* context, double offset)
{
    HardShadowOptions o;
    o.offset = offset;
    o.color = colorsFor(context).shadow;
    return hardShadow(context, o);
}

double shadowRoom(const QWidget* context, double offset)
{
    const auto list = shadow(context, offset);
    // A fully transparent shadow paints nothing, so it reserves no room, just like an empty list.
    return !list.isEmpty() && list.first().color.alpha() > 0 ? offset : 0;
}

QPainterPath roundedRect(const QRectF& rect, double r)
{
    QPainterPath path;
    // No corner may exceed half the shorter side: a radius of 999 on a box of 40 by 20 becomes 10,
    // which gives a pill.
    const double rr = std::min({r, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, rr, rr);
    return path;
}

void paintBox(QPainter& p, const QRectF& rect, double r, const QColor& fill, const QColor& border, double borderW,
              const QList<BoxShadow>& shadows)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outer = roundedRect(rect, r);
    paintShadows(p, outer, shadows);
    p.setPen(Qt::NoPen);
    // With no width or a transparent border there is no ring to draw, and the fill takes the whole
    // outer shape.
    if (borderW > 0 && border.alpha() > 0) {
        // The inner radius shrinks by the border width so that the ring stays equally thick around
        // the corners: radius 8 with a border of 2 leaves 6. It stops at 0 when the border is
        // wider than the radius.
        const QPainterPath inner =
            roundedRect(rect.adjusted(borderW, borderW, -borderW, -borderW), std::max(0.0, r - borderW));
        p.setBrush(border);
        // Under a see-through fill the border is only a ring, so the fill
        // tints what lies behind the control, not the border's colour; an
        // opaque fill covers a whole box, which leaves no seam at the corners.
        p.drawPath(fill.alpha() == 255 ? outer : outer.subtracted(inner));
        p.setBrush(fill);
        p.drawPath(inner);
    } else {
        p.setBrush(fill);
        p.drawPath(outer);
    }
    p.restore();
}

bool hasJoiningScript(const QString& text)
{
    // One joining letter is enough, so a mixed text loses its letter spacing as a whole.
    // Devanagari, Bengali and Gurmukhi count because a headline links their letters.
    for (const QChar c : text) {
        switch (c.script()) {
        case QChar::Script_Arabic:
        case QChar::Script_Syriac:
        case QChar::Script_Nko:
        case QChar::Script_Mongolian:
        case QChar::Script_Mandaic:
        case QChar::Script_Devanagari:
        case QChar::Script_Bengali:
        case QChar::Script_Gurmukhi:
            return true;
        default:
            break;
        }
    }
    return false;
}

QString upperCased(const QWidget* context, const QString& text)
{
    return l10n::upperCaseIn(catalogueOf(context)->localeCode(), text);
}

QString lowerCased(const QWidget* context, const QString& text)
{
    return l10n::lowerCaseIn(catalogueOf(context)->localeCode(), text);
}

QFont fontOf(const TextStyle& style, const QString& text)
{
    if (!hasJoiningScript(text)) {
        return style.font();
    }
    // Spacing is cleared on a copy, since the caller's style is const and may serve other texts.
    TextStyle plain = style;
    plain.letterSpacing = 0;
    QFont f = plain.font();
    // The shipped families have no glyphs for these scripts: the faces that
    // hold every letter of a word come next, then a proportional face (left to
    // itself the fallback picks a monospaced one whose letters stand apart).
    QStringList families = f.families();
    if (families.isEmpty()) {
        families << f.family();
    }
    families << fontFamilies::scriptFaces() << QStringLiteral("sans-serif");
    // Arabic-script text takes its face first, spaces and digits included:
    // the monospaced family's wide space would set its words far apart. Its
    // Latin letters still come from the style's family.
    const bool arabic = std::any_of(text.begin(), text.end(),
                                    [](QChar c) { return c.script() == QChar::Script_Arabic; });
    if (arabic) {
        // The Arabic face may already be in the list; removeDuplicates keeps the first occurrence,
        // which is the one just put in front.
        families.prepend(fontFamilies::arabicScript);
        families.removeDuplicates();
    }
    f.setFamilies(families);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

double textHeight(const TextStyle& style, int lines)
{
    const QFontMetricsF m(fontOf(style));
    // lineHeight is a factor of the font size; zero or less means the font's own height.
    const double line = style.lineHeight > 0 ? style.size * style.lineHeight : m.height();
    // The total is rounded up, not each line: size 11 with factor 1.4 gives 15.4 a line, so two
    // lines take 31 and not 32.
    return std::ceil(line * lines);
}

double textWidth(const TextStyle& style, const QString& text)
{
    return QFontMetricsF(fontOf(style, text)).horizontalAdvance(text);
}

QString laidOutText(const QString& text)
{
    QString laid = text;
    // QTextLayout breaks at the line separator, not at a plain newline. One character replaces
    // one, so positions in the result still match those in the original text.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return laid;
}

void drawText(QPainter& p, const QRectF& rect, const QString& text, const TextStyle& style, Qt::Alignment align,
              int lines)
{
    p.save();
    const QFont font = fontOf(style, text);
    p.setFont(font);
    p.setPen(style.color);
    const QFontMetricsF m(font);
    // A line is never lower than the font itself, so a small lineHeight does not make neighbouring
    // lines overlap.
    const double lineH = std::max(m.height(), style.lineHeight > 0 ? style.size * style.lineHeight : 0.0);
    QStringList shown;
    if (lines <= 1) {
        // A single line has nowhere to break, so its newlines become spaces before it is elided.
        shown << m.elidedText(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight, rect.width());
    } else {
        shown = wrappedLines(text, font, rect.width(), lines);
    }
    const double total = lineH * shown.size();
    double y = rect.top();
    // The lines are placed as one block: three lines of 16 in a rect 60 high start 6 below its
    // top. Without a centre or bottom flag the block starts at the top.
    if (align & Qt::AlignVCenter) {
        y = rect.center().y() - total / 2;
    } else if (align & Qt::AlignBottom) {
        y = rect.bottom() - total;
    }
    const Qt::Alignment h = align & Qt::AlignHorizontal_Mask;
    for (const QString& line : shown) {
        // The vertical alignment was used up in placing the block, so each line is just centred in
        // its own strip and keeps only the horizontal flag.
        p.drawText(QRectF(rect.left(), y, rect.width(), lineH), int(h | Qt::AlignVCenter), inPaintedDirection(p, line));
        y += lineH;
    }
    p.restore();
}

TextStyle mono(const QWidget* context, std::optional<QColor> color, double size, double letterSpacing, int weight)
{
    MonoStyleOptions o;
    o.color = color;
    o.size = size;
    o.letterSpacing = letterSpacing;
    o.weight = weight;
    return monoStyle(context, o);
}

TextStyle bodyStyle(const QWidget* context)
{
    // A copy, so that setting the colour leaves the theme's own text style as it was.
    TextStyle s = OrvelThemeContext::text(context).bodyMedium;
    s.color = colorsFor(context).ink;
    return s;
}

TextStyle smallStyle(const QWidget* context)
{
    TextStyle s = OrvelThemeContext::text(context).bodySmall;
    s.color = colorsFor(context).inkMuted;
    return s;
}

TextStyle titleStyle(const QWidget* context, bool large)
{
    const TextTheme& t = OrvelThemeContext::text(context);
    TextStyle s = large ? t.titleLarge : t.titleMedium;
    // Titles are at least bold: a theme weight of 600 is raised to 700, while 800 is kept.
    s.weight = std::max(s.weight, 700);
    s.color = colorsFor(context).ink;
    return s;
}

} // namespace orvel::kit
