/*
 * Restores, raises and activates the widget it was given, which is also its QObject parent; once
 * that widget is gone the call does nothing.
 */
#pragma once
// Brings the main window to the front.
#include "services/plugins/window_plugin.h"

#include <QPointer>
#include <QWidget>

namespace orvel::host {

class QtWindow : public QObject, public WindowPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::WindowPlugin)
public:
    explicit QtWindow(QWidget* window) : QObject(window), _window(window) {}
    void bringToFront() override
    {
        if (!_window) {
            return;
        }
        // Clears the minimized bit alone, so a maximized window comes back maximized.
        _window->setWindowState((_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        _window->raise();
        _window->activateWindow();
    }

private:
    QPointer<QWidget> _window;
};

} // namespace orvel::host
