#pragma once
// The workspace's navigator and the list of page routes pushed on it. The
// controller owns nothing of the navigator's stack; it follows the navigator
// the root view made (its first route is the home chain) and lists its routes.
#include "ui/navigation/navigator.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace orvel {

class WorkspaceController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* navigatorLabel = "Orvel navigator";

    WorkspaceController() = default;

    // The navigator this controller follows, once the root view made it.
    Navigator* navigator() const { return _navigator; }
    void attach(Navigator* navigator)
    {
        _navigator = navigator;
        connect(navigator, &Navigator::changed, this, &WorkspaceController::changed);
    }

    QList<Route*> routes() const { return _navigator ? _navigator->routes() : QList<Route*>{}; }

    void dispose()
    {
        _disposed = true;
        disconnect(this, nullptr, nullptr, nullptr);
        if (_navigator) {
            disconnect(_navigator, nullptr, this, nullptr);
        }
    }
    bool disposed() const { return _disposed; }

signals:
    void changed();

private:
    QPointer<Navigator> _navigator;
    bool _disposed = false;
};

} // namespace orvel
