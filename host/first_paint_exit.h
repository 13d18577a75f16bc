#pragma once
// The start-up benchmark's end (bench/README.md), shared by the program and
// the bare Qt window it is compared with: installed on the application, it
// writes "first-paint" to the output once a frame is on screen and quits.
// A paint while the window is hidden (the host paints its first frame off
// screen before it shows the window) does not count; any widget's paint
// does, as the window's own is left out where its content covers it.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace orvel::host {

class FirstPaintExit : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = event->type() == QEvent::Paint ? qobject_cast<QWidget*>(watched) : nullptr;
        if (widget && widget->window()->isVisible()) {
            qApp->removeEventFilter(this);
            // After this paint's flush, which runs in the same turn of the loop.
            QTimer::singleShot(0, qApp, [] {
                std::fputs("first-paint\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }
};

} // namespace orvel::host
