#pragma once
// Work on screen that is not saved yet, for moments that take the window out
// of the user's hands (an update that became required): each holder, an
// editor with unsaved changes, is asked to settle first: it asks its own
// save-or-discard question. Holders go with their owner. Main thread only.
#include <QCoroTask>
#include <QObject>

#include <functional>

namespace orvel {

namespace UnsavedWork {

// pending: whether owner holds unsaved work now; settle: asks about it and
// ends when the user answered (whatever the answer).
void add(QObject* owner, std::function<bool()> pending, std::function<QCoro::Task<void>()> settle);
bool anyPending();
// Settles every holder with pending work, one after another.
QCoro::Task<void> settleAll();

} // namespace UnsavedWork

} // namespace orvel
