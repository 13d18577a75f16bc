#pragma once
// The back of a tool screen's wide header: it asks the screen's route to go
// (the navigator's maybePop), so it steps back as every other back request
// does, the screen's leave question included. Main thread only.
#include <QString>
#include <QWidget>

#include <functional>

namespace orvel {

// The back action for screen's scaffold, or none while the screen is on no
// navigator's route; where names the caller in the log.
std::function<void()> routeBack(QWidget* screen, QString where);

} // namespace orvel
