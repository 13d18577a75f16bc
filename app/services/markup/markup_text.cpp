/*
 * Picks font and direction for markup text and breaks it into lines of a fixed width, for text
 * boxes and table cells alike. The MarkupTextPainter constructor does the whole layout, enlarged
 * by subUnits; the height is divided back and paint applies the inverse scale, so callers deal in
 * reference units only. TextMarkupLayout takes the padding off a box's width, adds it to the text
 * height and converts the sum to a page height.
 */
#include "services/markup/markup_text.h"

#include <QPainter>
#include <QTextOption>

#include <cmath>

namespace orvel {

namespace {
// QFont pixel sizes are whole numbers; text is laid out this many times
// larger and scaled down when painted, which keeps sizes such as 12.5 units.
constexpr double subUnits = 64;
} // namespace

const QList<MarkupFont>& markupFonts()
{
    // The first entry doubles as the fallback for unknown ids. The list is static, so references
    // into it stay valid after the call.
    static const QList<MarkupFont> fonts{
        {"inter", "Inter", "MarkupInter"},
        {"open-sans", "Open Sans", "MarkupOpenSans"},
        {"lora", "Lora", "MarkupLora"},
        {"merriweather", "Merriweather", "MarkupMerriweather"},
        {"playfair-display", "Playfair Display", "MarkupPlayfairDisplay"},
        {"roboto-slab", "Roboto Slab", "MarkupRobotoSlab"},
        {"caveat", "Caveat", "MarkupCaveat"},
        {"jetbrains-mono", "JetBrains Mono", "JetBrainsMono"},
    };
    return fonts;
}

const MarkupFont& markupFontById(const QString& id)
{
    for (const MarkupFont& f : markupFonts()) {
        if (f.id == id) {
            return f;
        }
    }
    return markupFonts().first();
}

QFont markupTextFont(const MarkupTextStyle& style)
{
    QFont font;
    font.setFamilies({markupFontById(style.fontId).family, QStringLiteral("BricolageGrotesque")});
    // Size 0.0125 is 12.5 units and becomes 800 pixels. The minimum of 1 is there because Qt
    // rejects a pixel size of zero or less.
    font.setPixelSize(std::max(1, int(std::lround(style.size * 1000 * subUnits))));
    font.setWeight(style.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(style.italic);
    // Hinting would fit glyphs to the pixel grid of the enlarged size, while the text is painted
    // at another scale.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

Qt::LayoutDirection markupTextDirection(const QString& text)
{
    // The first code point in either range decides; digits and spaces are passed over, so "12"
    // followed by a Hebrew letter is right-to-left.
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text.at(i + 1).unicode());
            ++i;
        }
        // This test must come first: the presentation forms from 0xFB1D on would also meet the c
        // >= 0x900 test below.
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) {
            return Qt::RightToLeft;
        }
        if ((c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0xC0 && c <= 0x24F) || c >= 0x900) {
            return Qt::LeftToRight;
        }
    }
    return Qt::LeftToRight;
}

MarkupTextPainter::MarkupTextPainter(const QString& text, const MarkupTextStyle& style, double width)
    : _color(style.color), _width(width)
{
    QString body = text;
    // QTextLayout handles a single paragraph and breaks lines at the separator character, not at a
    // newline.
    body.replace(QLatin1Char('\n'), QChar::LineSeparator);
    _layout.setText(body);
    _layout.setFont(markupTextFont(style));
    QTextOption option;
    const Qt::LayoutDirection direction = markupTextDirection(text);
    option.setTextDirection(direction);
    // Start and end follow the text's own direction; resolved here because
    // QTextLayout would read them against the application's direction.
    const bool rtl = direction == Qt::RightToLeft;
    switch (style.align) {
    case MarkupTextAlign::start: option.setAlignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute); break;
    case MarkupTextAlign::center: option.setAlignment(Qt::AlignHCenter); break;
    case MarkupTextAlign::end: option.setAlignment((rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute); break;
    }
    // A word longer than the line is split rather than running past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _layout.setTextOption(option);
    _layout.setCacheEnabled(true);
    _layout.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = _layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width decides how much text this line takes, so it must be set before the height is
        // read and the next line is created.
        line.setLineWidth(width * subUnits);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    _layout.endLayout();
    _height = y / subUnits;
}

void MarkupTextPainter::paint(QPainter& painter, QPointF origin) const
{
    painter.save();
    // Translating before scaling keeps origin in reference units; the other way round it would
    // shrink 64 times.
    painter.translate(origin);
    painter.scale(1 / subUnits, 1 / subUnits);
    painter.setPen(QColor::fromRgba(_color));
    _layout.draw(&painter, QPointF(0, 0));
    painter.restore();
}

namespace TextMarkupLayout {

std::unique_ptr<MarkupTextPainter> layoutText(const TextMarkup& markup)
{
    // The same quarter of the text size as TableLayout::padOf, left and right here, top and bottom
    // in refHeight.
    const double pad = markup.style.size * 1000 * 0.25;
    const double width = std::max(1.0, markup.rect.width() * 1000 - 2 * pad);
    return std::make_unique<MarkupTextPainter>(markup.text, markup.style, width);
}

double refHeight(const TextMarkup& markup)
{
    return layoutText(markup)->height() + 2 * markup.style.size * 1000 * 0.25;
}

std::shared_ptr<const TextMarkup> fitted(const TextMarkup& markup, double aspect)
{
    return withHeight(markup, refHeight(markup) * aspect / 1000);
}

} // namespace TextMarkupLayout

} // namespace orvel
