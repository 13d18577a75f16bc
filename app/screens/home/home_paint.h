#pragma once
// Drawing helpers the home screens share: their text styles (the desktop
// screens set their texts in "MarkupInter"), the category colours, the
// dashed outline and elided text runs.
#include "ui/theme/text_style.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;
class QScrollArea;
class QWidget;

namespace orvel {

struct DesktopPalette;
class KitLabel;

TextStyle homeText(const QColor& color, double size = 13, int weight = 400);

// A rounded outline of dashes 5 long every 9, 1.5 wide.
void paintDashedBorder(QPainter& painter, const QRectF& rect, double radius, const QColor& color);

// One line of text elided at the end in box, aligned by flags.
void paintLine(QPainter& painter, const QRectF& box, const QString& text, const TextStyle& style,
    Qt::Alignment flags = Qt::AlignLeading | Qt::AlignVCenter);

// The palette of the widget's theme.
const DesktopPalette& homePalette(const QWidget* widget);

bool homeRightToLeft(const QWidget* widget);
// A box given from the left, flipped to the other side right to left.
QRectF homeMirrored(const QWidget* widget, QRectF box);

// A label of up to lines lines in a style of the widget's palette.
KitLabel* homeLabel(const QString& text, std::function<TextStyle(const DesktopPalette&)> style, int lines = 1);

// A frameless vertical scroll area around content, on the parent's colours.
QScrollArea* homeScrollArea(QWidget* content);

} // namespace orvel
