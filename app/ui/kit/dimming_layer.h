#pragma once
// Layers that dim what lies below them (dialog scrims, sheet scrims, the
// palette's backdrop) tell their window when they appear or go, so that
// widgets floating over the window (the bottom notice) can go under them.
#include <QEvent>

class QWidget;

namespace orvel {

// Marks layer as dimming; from now on, whenever layer shows, hides or is
// destroyed, dimmingChangedEvent() goes up its ancestors until one of them
// (an event filter there) accepts it.
void markDimmingLayer(QWidget* layer);
bool isDimmingLayer(const QWidget* widget);

QEvent::Type dimmingChangedEvent();

} // namespace orvel
