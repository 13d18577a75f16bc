#pragma once
// A screen that holds work not saved yet (placed signatures, marks, pages
// put in order, typed fields, a scan not saved as a PDF). The frame asks it
// before anything throws that work away, on every way out: the back button
// and a tab's close key (Navigator::maybePop and Navigator::leave, for a
// route without a pop guard of its own), Ctrl+W, a hand-over from a later
// start, closing the window and File > Exit. Main thread only.
#include <QCoroTask>

namespace orvel {

class Route;

class UnsavedWorkScreen {
public:
    virtual ~UnsavedWorkScreen() = default;
    // Something on the screen would be lost if it went now.
    virtual bool hasUnsavedWork() const = 0;
    // Asks the screen's leave question; true when the user lets the work go.
    virtual QCoro::Task<bool> confirmLeave() = 0;
};

// The screen of route that holds unsaved work: its content or the first
// widget in it that implements UnsavedWorkScreen; none for every other screen.
UnsavedWorkScreen* unsavedWorkOf(const Route* route);

} // namespace orvel
