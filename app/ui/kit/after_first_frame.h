#pragma once
// Runs then once after the first paint on screen of the widget or of any
// widget inside it, on the next turn of the loop: the frame is out before the
// work starts. A paint of a hidden window (the host paints its first frame off
// screen before it shows the window) does not count; nothing runs when the
// widget goes first. Main thread only.
#include <QWidget>

#include <functional>

namespace orvel {

void afterFirstFrame(QWidget* widget, std::function<void()> then);

} // namespace orvel
