/*
 * Fits a string onto one line in the constructor and replays that stored layout on each draw.
 * Measuring, cutting and the vertical offset are settled once, so drawing only places the finished
 * line.
 */
#include "services/create/single_line_text.h"

#include "services/templates/line_broken_paragraph.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace orvel {

SingleLineText::SingleLineText(const QString& text, const QFont& font, QRgb color, double maxWidth,
                               Qt::LayoutDirection direction, double lineHeight)
    : _color(color)
{
    QPaintDevice* device = LineBrokenParagraph::layoutDevice();
    const QFont deviceFont(font, device);
    const QFontMetricsF metrics(deviceFont, device);
    // Each line feed becomes one space, so text of several lines is measured as a single one.
    const QString single = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    _text = metrics.horizontalAdvance(single) <= maxWidth ? single
                                                          : metrics.elidedText(single, Qt::ElideRight, std::max(0.0, maxWidth));
    const double natural = metrics.ascent() + metrics.descent();
    _height = lineHeight > 0 ? lineHeight * font.pointSizeF() : natural;
    // Half the spare height goes above the text: 1.5 times a 10 point font gives 15, and a natural
    // 12 leaves 1.5. A tight line height makes this negative.
    _ascentOffset = (_height - natural) / 2;
    // Empty text keeps its height but gets no layout and no width, which draw checks for.
    if (_text.isEmpty()) {
        return;
    }
    _layout = std::make_unique<QTextLayout>(_text, deviceFont, device);
    QTextOption option;
    option.setTextDirection(direction);
    // Without AlignAbsolute, left would mean the right edge in right-to-left text.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    _layout->setTextOption(option);
    _layout->beginLayout();
    QTextLine line = _layout->createLine();
    if (line.isValid()) {
        // Far wider than a page, because the text has already been cut to maxWidth.
        line.setLineWidth(1e7);
        line.setPosition(QPointF(0, 0));
    }
    _layout->endLayout();
    _width = line.isValid() ? std::min(line.naturalTextWidth(), std::max(0.0, maxWidth)) : 0;
}

SingleLineText::~SingleLineText() = default;

void SingleLineText::draw(QPainter* painter, QPointF topLeft) const
{
    if (!_layout || _layout->lineCount() == 0) {
        return;
    }
    const QTextLine line = _layout->lineAt(0);
    painter->save();
    painter->setPen(QColor::fromRgba(_color));
    _layout->draw(painter, QPointF(topLeft.x() - line.naturalTextRect().left(), topLeft.y() + _ascentOffset));
    painter->restore();
}

QFont SingleLineText::font(const QString& family, double size, int weight)
{
    FlowTextStyle style;
    style.fontFamily = family;
    style.fontSize = size;
    QFont font = style.font();
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace orvel
