#pragma once
// Drawing helpers the home screens share: their text styles (the desktop
// screens set their texts in "MarkupInter"), the category colours, the
// dashed outline and elided text runs.
#include "models/tool_category.h"
#include "ui/theme/text_style.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

namespace orvel {

struct DesktopPalette;

TextStyle homeText(const QColor& color, double size = 13, int weight = 400);

// The opaque colour of a category's dot and header band.
QColor homeCategoryColor(ToolCategory category);

// A rounded outline of dashes 5 long every 9, 1.5 wide.
void paintDashedBorder(QPainter& painter, const QRectF& rect, double radius, const QColor& color);

// One line of text elided at the end in box, aligned by flags.
void paintLine(QPainter& painter, const QRectF& box, const QString& text, const TextStyle& style,
               Qt::Alignment flags = Qt::AlignLeading | Qt::AlignVCenter);

// The palette of the widget's theme.
const DesktopPalette& homePalette(const QWidget* widget);

} // namespace orvel
