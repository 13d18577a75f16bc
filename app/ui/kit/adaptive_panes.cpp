/*
 * Shows one or two of its child widgets, depending on a hinge and on its own width. Each resize
 * runs place(), which sets geometry and visibility together, trying the hinge first, then the
 * narrow case, then the plain split. first and second must not be null, as place() uses them
 * unchecked.
 */
#include "ui/kit/adaptive_panes.h"

#include <algorithm>

namespace orvel {

AdaptivePanes::AdaptivePanes(QWidget* first, QWidget* second, QWidget* single, QWidget* parent)
    : QWidget(parent), _first(first), _second(second), _single(single)
{
    for (QWidget* w : {_first, _second, _single}) {
        if (w) {
            // setParent() hides the widget; place() shows the ones in use.
            w->setParent(this);
        }
    }
}

bool AdaptivePanes::isSplitNow() const
{
    return isSplit(width(), Hinge::of(this).has_value());
}

std::pair<QRectF, QRectF> AdaptivePanes::hingeRects(const Hinge& hinge, QSizeF window, QPointF origin, QSizeF box)
{
    auto clampRect = [&](QRectF r) {
        // From window to box coordinates: with the box at x 100, a pane from 0 to 640 becomes -100
        // to 540, then 0 to 540 once clamped.
        r.translate(-origin);
        const double l = std::clamp(r.left(), 0.0, box.width());
        const double rr = std::clamp(r.right(), 0.0, box.width());
        const double t = std::clamp(r.top(), 0.0, box.height());
        const double b = std::clamp(r.bottom(), 0.0, box.height());
        return QRectF(QPointF(l, t), QPointF(rr, b));
    };
    return {clampRect(hinge.firstPane(window)), clampRect(hinge.secondPane(window))};
}

void AdaptivePanes::resizeEvent(QResizeEvent*)
{
    place();
}

void AdaptivePanes::place()
{
    if (auto hinge = Hinge::of(this)) {
        const auto rects = hingeRects(*hinge, window()->size(), mapTo(window(), QPoint(0, 0)), size());
        _first->setGeometry(rects.first.toRect());
        _second->setGeometry(rects.second.toRect());
        _first->show();
        _second->show();
        if (_single) {
            _single->hide();
        }
        return;
    }
    if (!isSplit(width(), false)) {
        QWidget* alone = _single ? _single : _first;
        for (QWidget* w : {_first, _second, _single}) {
            if (w) {
                // Without a single child, alone is the first pane and only the second is hidden.
                w->setVisible(w == alone);
            }
        }
        alone->setGeometry(rect());
        return;
    }
    if (_single) {
        _single->hide();
    }
    // At width 720 this is 704 * 5 / 9 = 391; the second pane takes the remaining 313, so rounding
    // never loses a pixel.
    const int firstW = (width() - gap) * 5 / 9;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect a(0, 0, firstW, height());
    const QRect b(firstW + gap, 0, width() - firstW - gap, height());
    // QRect::right() is left + width - 1, hence the extra 1.
    _first->setGeometry(rtl ? QRect(width() - a.right() - 1, 0, a.width(), height()) : a);
    _second->setGeometry(rtl ? QRect(0, 0, b.width(), height()) : b);
    _first->show();
    _second->show();
}

} // namespace orvel
