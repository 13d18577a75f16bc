#pragma once
// Turns horizontal swipes into page steps: a touchpad's two-finger swipe
// (horizontal wheel events, with or without scroll phases) and the
// platform's swipe gesture on a touch screen. One gesture gives one step,
// however many events it sends, so a long swipe does not race through pages.
#include <QElapsedTimer>

class QGestureEvent;
class QWheelEvent;

namespace orvel {

class SwipeTracker {
public:
    // How far a gesture goes before it counts: a wheel notch, or this many
    // pixels of a touchpad's travel.
    static constexpr int angleThreshold = 120;
    static constexpr int pixelThreshold = 80;
    // A pause this long ends a gesture whose device sends no end phase.
    static constexpr int gestureGapMs = 350;

    // +1 for the next page in the reading direction, -1 for the previous
    // one, 0 when the event does not (yet) make a step. Vertical and
    // Ctrl-held wheel events are none of its business and give 0.
    int feedWheel(const QWheelEvent* event, bool rightToLeft);
    int feedGesture(QGestureEvent* event, bool rightToLeft);

private:
    void restart();

    int _travel = 0;
    bool _pixels = false;
    bool _stepped = false;
    QElapsedTimer _last;
};

} // namespace orvel
