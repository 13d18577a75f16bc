#pragma once
// The views the screens listing a store's entries share (the signature vault
// and the signing templates) while their list has nothing to show, and the
// swap of one body view for the next. Main thread only.
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace orvel {

// After a failed first load: the generic error with a Refresh that runs
// retry; otherwise the loading skeleton. Object names start with `name`
// ("<name>Refresh", "<name>Error", "<name>Loading").
QWidget* storedListPlaceholder(QWidget* context, bool failed, const QString& name, std::function<void()> retry);

// The retry of a failed first load: forget the failure, show the loading
// view, load again.
template <typename Screen>
std::function<void()> retryStoredList(Screen* screen, bool Screen::*failed, void (Screen::*show)())
{
    QPointer<Screen> self(screen);
    return [self, failed, show] {
        if (self) {
            (*self).*failed = false;
            ((*self).*show)();
            self->reload();
        }
    };
}

// Shows next in body's layout in place of shown (deleted later), and keeps it as shown.
void replaceStoredListView(QWidget* body, QWidget*& shown, QWidget* next);

} // namespace orvel
