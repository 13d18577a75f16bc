#pragma once
// The workspace's navigator and the list of routes pushed on it. Stand-in
// until the desktop shell brings its navigation: the navigator is a stack of
// pages whose first page is the home chain; routes are the pages' widgets.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>

namespace orvel {

class WorkspaceController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* navigatorLabel = "Orvel navigator";

    WorkspaceController() = default;

    // The navigator this controller follows, once the root view made it.
    QStackedWidget* navigator() const { return _navigator; }
    void attach(QStackedWidget* navigator) { _navigator = navigator; }

    const QList<QPointer<QWidget>>& routes() const { return _routes; }
    void didPush(QWidget* route)
    {
        _routes.append(route);
        emit changed();
    }
    void didPop(QWidget* route)
    {
        _routes.removeAll(route);
        emit changed();
    }

    void dispose()
    {
        _disposed = true;
        disconnect(this, nullptr, nullptr, nullptr);
    }
    bool disposed() const { return _disposed; }

signals:
    void changed();

private:
    QPointer<QStackedWidget> _navigator;
    QList<QPointer<QWidget>> _routes;
    bool _disposed = false;
};

} // namespace orvel
