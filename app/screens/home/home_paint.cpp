/*
 * Free functions that turn theme colours into text styles, labels and painted shapes, plus the
 * mirroring arithmetic for right-to-left layouts. Callers work out boxes as if the layout ran left
 * to right and pass them through the mirroring before painting. Nothing is stored here, so a
 * palette is looked up from the widget at each call.
 */
#include "screens/home/home_paint.h"

#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/theme/font_families.h"
#include "ui/theme/theme_scope.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QWidget>

namespace orvel {

TextStyle homeText(const QColor& color, double size, int weight)
{
    TextStyle style;
    style.family = fontFamilies::markupInter;
    style.size = size;
    style.weight = weight;
    style.color = color;
    return style;
}

void paintDashedBorder(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    QPainterPath outline;
    // Inset by half the 1.5 pen width, so the stroke stays inside rect.
    outline.addRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    QPen pen(color, 1.5);
    // Dash pattern units are pen widths: 5 drawn, 4 open.
    pen.setDashPattern({5 / 1.5, 4 / 1.5});
    pen.setCapStyle(Qt::FlatCap);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

void paintLine(QPainter& painter, const QRectF& box, const QString& text, const TextStyle& style, Qt::Alignment flags)
{
    const QFont font = kit::fontOf(style, text);
    painter.setFont(font);
    painter.setPen(style.color);
    // Measured with the same font that draws, so the elided text fits the width of the box.
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, int(flags | Qt::TextSingleLine), shown);
}

const DesktopPalette& homePalette(const QWidget* widget)
{
    return DesktopThemeContext::desk(widget);
}

bool homeRightToLeft(const QWidget* widget)
{
    return widget->layoutDirection() == Qt::RightToLeft;
}

QRectF homeMirrored(const QWidget* widget, QRectF box)
{
    if (homeRightToLeft(widget)) {
        // With a widget 300 wide, a box from 52 to 270 moves to 300 - 270 = 30 and keeps its width
        // of 218.
        box.moveLeft(widget->width() - box.right());
    }
    return box;
}

KitLabel* homeLabel(const QString& text, std::function<TextStyle(const DesktopPalette&)> style, int lines)
{
    // The label gets a function rather than a finished style, so the colours come from the palette
    // at the time it is called.
    return new KitLabel(
        text, [style](const QWidget* w) { return style(homePalette(w)); }, lines);
}

QScrollArea* homeScrollArea(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    if (content) {
        // The scroll area takes ownership of content, and setWidget turns its background filling
        // on, so switching that off has to come afterwards.
        scroll->setWidget(content);
        content->setAutoFillBackground(false);
    }
    return scroll;
}

} // namespace orvel
