#include "ui/flow/wrap_row.h"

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

int WrapRow::arrange(int width, bool apply) const
{
    int x = 0, y = 0, lineHeight = 0;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (QWidget* child : _children) {
        const QSize hint = child->sizeHint();
        const int w = std::min(hint.width(), std::max(1, width));
        if (x > 0 && x + w > width) {
            x = 0;
            y += lineHeight + _lineSpacing;
            lineHeight = 0;
        }
        if (apply) {
            const int left = rtl ? width - x - w : x;
            child->setGeometry(left, y, w, hint.height());
        }
        x += w + _spacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return _children.isEmpty() ? 0 : y + lineHeight;
}

int WrapRow::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize WrapRow::sizeHint() const
{
    int w = 0;
    for (QWidget* child : _children) {
        w += child->sizeHint().width() + (w > 0 ? _spacing : 0);
    }
    return {w, arrange(std::max(w, 1), false)};
}

QSize WrapRow::minimumSizeHint() const
{
    int w = 0;
    for (QWidget* child : _children) {
        w = std::max(w, child->sizeHint().width());
    }
    return {std::min(w, 120), arrange(std::max(width(), 1), false)};
}

void WrapRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

} // namespace orvel
