#pragma once
// How a tool screen's built frame answers a change event. The frame takes its
// texts and colours when it is built, so a new language builds it again at
// once, with relabel set for the screen to make its labelled parts anew; a new
// palette or style builds it again once per turn however many arrive, with
// queued set while that build is pending.
#include <functional>

class QEvent;
class QWidget;

namespace orvel {

void rebuildOnChange(
    QWidget* screen, QEvent* event, bool built, bool& relabel, bool& queued, const std::function<void()>& rebuild);

} // namespace orvel
