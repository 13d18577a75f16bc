/*
 * Sizes and paints one styled text and keeps its accessible name and cut-text tooltip in step with
 * it. The style function runs again on every use, so measuring and painting follow the theme of
 * the moment. linesFor wraps the text at a width and feeds both sizeHint and heightForWidth. A new
 * text or a resize goes through showCut, which asks isCut whether letters are lost at the present
 * width.
 */
#include "ui/kit/kit_label.h"

#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/wrapped_lines.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>

#include <cmath>

namespace orvel {

KitLabel::KitLabel(QString text, StyleOf style, int lines, Qt::Alignment align, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _style(std::move(style)), _lines(std::max(1, lines)), _align(align)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Only a multi-line label changes height with its width; a single line keeps the fixed height
    // of its size hint.
    policy.setHeightForWidth(_lines > 1);
    setSizePolicy(policy);
    setAccessibleName(_text);
    kit::setAccessibleRole(this, QAccessible::StaticText);
}

void KitLabel::setText(const QString& text)
{
    if (text != _text) {
        _text = text;
        setAccessibleName(text);
        updateGeometry();
        update();
        // Needed even when the width stays the same: the tooltip must carry the new text, or go if
        // that text now fits.
        showCut();
    }
}

bool KitLabel::isCut() const
{
    if (width() <= 0 || _text.isEmpty()) {
        return false;
    }
    if (_lines <= 1) {
        // Newlines are turned into spaces on both sides, so the two differ only when eliding took
        // letters away.
        return shownText() != QString(_text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    // Wrapped without the line limit, so that the lines painting would drop are counted: five
    // lines in a label of three means cut.
    return kit::wrappedLines(_text, kit::fontOf(style(), _text), width()).size() > _lines;
}

void KitLabel::showCut()
{
    kit::setCutTooltip(this, _text, isCut());
}

int KitLabel::linesFor(int width) const
{
    // A width of zero or less, as in the old size of a first resize event, counts as one line
    // instead of being wrapped.
    if (_lines <= 1 || width <= 0) {
        return 1;
    }
    // Broken as kit::drawText breaks it when painting.
    return std::max(1, int(kit::wrappedLines(_text, kit::fontOf(style(), _text), width, _lines).size()));
}

QSize KitLabel::sizeHint() const
{
    const TextStyle s = style();
    // The spare pixel keeps rounding from eliding a text that was given exactly its hint: a width
    // of 40.2 asks for 42.
    return {int(std::ceil(kit::textWidth(s, _text))) + 1, int(kit::textHeight(s, linesFor(width())))};
}

QSize KitLabel::minimumSizeHint() const
{
    // No minimum width, so a tight row may squeeze the label and the text is elided instead of
    // widening the window.
    return {0, int(kit::textHeight(style(), 1))};
}

int KitLabel::heightForWidth(int width) const
{
    return int(kit::textHeight(style(), linesFor(width)));
}

void KitLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    showCut();
    // Box layouts nested in a row do not ask for height-for-width; the
    // height comes from sizeHint at the current width, so a width that
    // changes the number of lines asks the layout again.
    if (_lines > 1 && linesFor(event->oldSize().width()) != linesFor(event->size().width())) {
        updateGeometry();
    }
}

void KitLabel::setElideMode(Qt::TextElideMode mode)
{
    _elide = mode;
    update();
}

QString KitLabel::shownText() const
{
    QString text = _text;
    if (_lines <= 1) {
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const TextStyle s = style();
        text = QFontMetricsF(kit::fontOf(s, text)).elidedText(text, _elide, width());
    }
    return text;
}

void KitLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    Qt::Alignment align = _align;
    // Elided here when not at the end; drawText elides the end itself.
    const QString text = _lines <= 1 && _elide != Qt::ElideRight ? shownText() : _text;
    // Turns leading alignment into the actual side for the layout direction, so a leading label
    // sits at the right when read right to left.
    kit::drawText(p, rect(), text, style(), QStyle::visualAlignment(layoutDirection(), align), _lines);
}

} // namespace orvel
