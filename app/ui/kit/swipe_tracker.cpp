#include "ui/kit/swipe_tracker.h"

#include <QGestureEvent>
#include <QSwipeGesture>
#include <QWheelEvent>

#include <cstdlib>

namespace orvel {

void SwipeTracker::restart()
{
    _travel = 0;
    _pixels = false;
    _stepped = false;
}

int SwipeTracker::feedWheel(const QWheelEvent* event, bool rightToLeft)
{
    if (event->modifiers() & Qt::ControlModifier) {
        return 0;
    }
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const bool usePixels = !pixels.isNull();
    const QPoint delta = usePixels ? pixels : angle;
    if (event->phase() == Qt::ScrollBegin || !_last.isValid() || _last.elapsed() > gestureGapMs) {
        restart();
    }
    _last.start();
    if (event->phase() == Qt::ScrollEnd) {
        restart();
        return 0;
    }
    if (_stepped || event->phase() == Qt::ScrollMomentum) {
        // The rest of a gesture that already turned its page.
        return 0;
    }
    if (std::abs(delta.x()) <= std::abs(delta.y())) {
        return 0;
    }
    if (usePixels != _pixels) {
        _travel = 0;
        _pixels = usePixels;
    }
    _travel += delta.x();
    const int threshold = _pixels ? pixelThreshold : angleThreshold;
    if (std::abs(_travel) < threshold) {
        return 0;
    }
    _stepped = true;
    // A positive delta pushes the content towards the right: the page
    // before, in a left-to-right reading.
    const int towardsLeft = _travel > 0 ? -1 : 1;
    _travel = 0;
    return rightToLeft ? -towardsLeft : towardsLeft;
}

int SwipeTracker::feedGesture(QGestureEvent* event, bool rightToLeft)
{
    auto* swipe = static_cast<QSwipeGesture*>(event->gesture(Qt::SwipeGesture));
    if (!swipe || swipe->state() != Qt::GestureFinished) {
        return 0;
    }
    event->accept(swipe);
    // Fingers moving left bring the next page in a left-to-right reading.
    const int step = swipe->horizontalDirection() == QSwipeGesture::Left    ? 1
                     : swipe->horizontalDirection() == QSwipeGesture::Right ? -1
                                                                            : 0;
    return rightToLeft ? -step : step;
}

} // namespace orvel
