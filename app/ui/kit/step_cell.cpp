/*
 * Draws the line segments beside a cell's circle and puts the cell in its row. Adjacent cells join
 * into one line only if their circles share the same middle height.
 */
#include "ui/kit/step_cell.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

namespace orvel::kit {

void paintStepConnectors(QPainter& p, const QWidget* cell, const QRectF& circle, bool leading, bool trailing)
{
    const bool rtl = cell->layoutDirection() == Qt::RightToLeft;
    const double y = circle.center().y();
    const double width = cell->width();
    if (leading) {
        // Right to left, the leading segment runs from the cell's right edge to the circle's right
        // side.
        p.drawLine(QPointF(rtl ? width : 0, y), QPointF(rtl ? circle.right() : circle.left(), y));
    }
    if (trailing) {
        p.drawLine(QPointF(rtl ? circle.left() : circle.right(), y), QPointF(rtl ? 0 : width, y));
    }
}

void addStepCell(QHBoxLayout* row, QAbstractButton* cell, bool tappable, std::function<void()> onTap)
{
    cell->setEnabled(tappable);
    cell->setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The cell is also the connection's context, so the callback is released with it.
    QObject::connect(cell, &QAbstractButton::clicked, cell, [onTap = std::move(onTap)] {
        if (onTap) {
            onTap();
        }
    });
    row->addWidget(cell, 1);
}

} // namespace orvel::kit
