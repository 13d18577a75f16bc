/*
 * Places children in wrapped lines through one routine, arrange, which returns the total height
 * and moves the children only when told to apply. The size hints and heightForWidth use it to
 * measure, and resizeEvent uses it to place, so both follow the same line breaks. Lines fill in
 * the order the children were added.
 */
#include "ui/flow/wrap_row.h"

#include <QResizeEvent>

#include <algorithm>

namespace orvel {

WrapRow::WrapRow(int spacing, int lineSpacing, QWidget* parent)
    : QWidget(parent), _spacing(spacing), _lineSpacing(lineSpacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrapRow::addWidget(QWidget* child)
{
    child->setParent(this);
    _children.append(child);
    child->show();
    updateGeometry();
}

QSize WrapRow::hintOf(const QWidget* child)
{
    return child->sizeHint().expandedTo(child->minimumSize());
}

int WrapRow::arrange(int width, bool apply) const
{
    width = std::max(1, width);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int y = 0;
    for (qsizetype first = 0; first < _children.size();) {
        // The children that fit on this line, at least one.
        qsizetype end = first;
        int used = 0;
        int stretch = 0;
        while (end < _children.size()) {
            // A child wider than the row is narrowed to it, so it fills a line of its own instead
            // of sticking out.
            const int w = std::min(hintOf(_children[end]).width(), width);
            const int needed = used + (end > first ? _spacing : 0) + w;
            // The first child of a line is accepted without this test; otherwise end could stay at
            // first and the outer loop would never advance.
            if (end > first && needed > width) {
                break;
            }
            used = needed;
            stretch += _children[end]->sizePolicy().horizontalStretch();
            ++end;
        }
        // What the line leaves over goes to the children that stretch.
        int spare = stretch > 0 ? width - used : 0;
        int x = 0;
        int lineHeight = 0;
        for (qsizetype i = first; i < end; ++i) {
            QWidget* child = _children[i];
            const int share = child->sizePolicy().horizontalStretch();
            // Each share is cut from what is still left, so rounding loses no pixel: a spare of 10
            // over stretches 1, 1 and 1 gives 3, 3 and 4.
            const int extra = stretch > 0 ? spare * share / stretch : 0;
            spare -= extra;
            stretch -= share;
            const int w = std::min(hintOf(child).width(), width) + extra;
            const int h = child->hasHeightForWidth() ? std::max(child->heightForWidth(w), child->minimumHeight())
                                                     : hintOf(child).height();
            if (apply) {
                // Under RTL x counts from the right edge: in a row 100 wide, a first child 30 wide
                // is placed at 70.
                child->setGeometry(rtl ? width - x - w : x, y, w, h);
            }
            x += w + _spacing;
            lineHeight = std::max(lineHeight, h);
        }
        y += lineHeight + (end < _children.size() ? _lineSpacing : 0);
        first = end;
    }
    return y;
}

int WrapRow::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize WrapRow::sizeHint() const
{
    int w = 0;
    for (QWidget* child : _children) {
        w += hintOf(child).width() + (w > 0 ? _spacing : 0);
    }
    // The width that holds all children side by side, so the height is normally that of a single
    // line.
    return {w, arrange(std::max(w, 1), false)};
}

QSize WrapRow::minimumSizeHint() const
{
    int w = 0;
    for (QWidget* child : _children) {
        w = std::max(w, hintOf(child).width());
    }
    // Capped at 120 so that one wide child does not keep the row from shrinking; arrange narrows
    // that child instead.
    return {std::min(w, 120), arrange(std::max(width(), 1), false)};
}

void WrapRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
    // The minimum height is that of the lines at the current width: a layout
    // that read it before the row had its width (a scroll area deciding on
    // its bar) reads it again.
    if (event->oldSize().width() != width()) {
        updateGeometry();
    }
}

} // namespace orvel
