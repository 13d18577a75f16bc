#pragma once
// The shared parts of a step bar's cells (a numbered circle over a label, in a
// row of equal cells joined by a line): the joining line and the cell's place
// in the bar's row. The bars keep their own circle and label.
#include <QRectF>

#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QPainter;
class QWidget;

namespace orvel::kit {

// Draws the line from the cell's edges to its circle at the circle's middle
// height, with the painter's pen: none before the first step (leading false)
// or after the last (trailing false); mirrored right to left.
void paintStepConnectors(QPainter& p, const QWidget* cell, const QRectF& circle, bool leading, bool trailing);

// Adds cell to the bar's row with an equal share of the width: enabled, with
// a hand cursor, only when tappable; a tap runs onTap when it is set.
void addStepCell(QHBoxLayout* row, QAbstractButton* cell, bool tappable, std::function<void()> onTap);

} // namespace orvel::kit
