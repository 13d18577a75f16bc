/*
 * Paints upper-cased text centred on a filled rounded box. The size hint and the painting use the
 * same style and capitals, worked out on each call rather than stored, so the box measured fits
 * the text drawn.
 */
#include "ui/kit/mono_tag.h"

#include "ui/kit/kit_paint.h"
#include "ui/theme/style_builders.h"

#include <QPainter>

#include <cmath>

namespace orvel {

namespace {
constexpr int tagPadH = 9, tagPadV = 5;

TextStyle tagStyle(const QWidget* w, QColor color)
{
    return kit::mono(w, color);
}
} // namespace

MonoTag::MonoTag(const QString& text, QColor textColor, QColor fill, QWidget* parent)
    : QWidget(parent), _text(text), _textColor(textColor), _fill(fill)
{
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString MonoTag::shownText() const
{
    return kit::upperCased(this, _text);
}

QSize MonoTag::sizeHint() const
{
    const TextStyle s = tagStyle(this, _textColor);
    // Rounded up with one spare pixel: a text 40.2 wide gives 41 + 18 + 1 = 60.
    return {int(std::ceil(kit::textWidth(s, shownText()))) + 2 * tagPadH + 1, int(kit::textHeight(s)) + 2 * tagPadV};
}

QSize MonoTag::minimumSizeHint() const
{
    // 30 wide whatever the text, so a layout can squeeze a long tag.
    return {2 * tagPadH + 12, sizeHint().height()};
}

void MonoTag::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    kit::paintBox(p, rect(), kit::radius(this, 8), _fill, {}, 0);
    kit::drawText(p, QRectF(rect()).adjusted(tagPadH, tagPadV, -tagPadH, -tagPadV), shownText(), tagStyle(this, _textColor),
                  Qt::AlignCenter);
}

} // namespace orvel
