/*
 * Adapts Qt's slider by passing on the wheel while unfocused and deriving key steps from the range
 * whenever that changes.
 */
#include "ui/kit/kit_slider.h"

#include <QWheelEvent>

#include <algorithm>

namespace orvel {

KitSlider::KitSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // A new slider has Qt's default range without any range change being reported, so the steps
    // are worked out once here.
    sliderChange(SliderRangeChange);
}

void KitSlider::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QSlider::wheelEvent(event);
}

void KitSlider::sliderChange(SliderChange change)
{
    if (change == SliderRangeChange) {
        const int span = std::max(1, maximum() - minimum());
        // Both divisions round up: a span of 250 gives steps of 3 and 25, a span of 5 gives 1 and
        // 1.
        const int single = std::max(1, (span + 99) / 100);
        setSingleStep(single);
        setPageStep(std::max(single, (span + 9) / 10));
    }
    QSlider::sliderChange(change);
}

} // namespace orvel
