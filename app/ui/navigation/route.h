#pragma once
// One route of the navigator: a page (a full-window screen), a dialog or a
// sheet, with identity. A job names the route that submitted it as its owner,
// and compares owners by this object's address. A route is owned by its
// navigator from push to pop; after the pop it is deleted on a later turn of
// the event loop, so holders keep it in a QPointer. Main thread only.
#include "core/latch.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

namespace orvel {

class Navigator;

enum class RouteKind { page, dialog, sheet };

class Route : public QObject {
    Q_OBJECT
public:
    // content becomes the route's; name may be empty ("/tasks" for the task list).
    Route(QString name, QWidget* content, RouteKind kind = RouteKind::page);
    ~Route() override;

    const QString& name() const { return _name; }
    QWidget* content() const { return _content; }
    RouteKind kind() const { return _kind; }
    bool isPageRoute() const { return _kind == RouteKind::page; }

    // What the route was pushed with (a marker value such as WorkspaceHidden); empty by default.
    const QVariant& arguments() const { return _arguments; }
    void setArguments(QVariant arguments) { _arguments = std::move(arguments); }

    // The screen's leave question, asked by Navigator::maybePop and
    // Navigator::leave before the route is popped: answers true to let it
    // go, false to stay (it handled the request itself, for example by
    // asking the user first). No guard lets every pop through.
    using PopGuard = std::function<QCoro::Task<bool>()>;
    void setPopGuard(PopGuard guard) { _popGuard = std::move(guard); }
    const PopGuard& popGuard() const { return _popGuard; }

    // A screen with steps of its own goes one step back on a back request
    // (Navigator::maybePop) and answers true; false lets the request on to
    // the pop guard. Leaving (a tab's close key, a rail destination) never
    // asks it: the whole screen goes.
    using BackStep = std::function<bool()>;
    void setBackStep(BackStep step) { _backStep = std::move(step); }
    const BackStep& backStep() const { return _backStep; }

    // Someone other than the owner uses the computer while this route is on
    // its navigator: nothing opens the owner's tools, files or vault over it.
    void setHandedOver(bool handedOver) { _handedOver = handedOver; }
    bool handedOver() const { return _handedOver; }

    // The navigator it lies on; none before the push and after the pop.
    Navigator* navigator() const { return _navigator; }
    // On a navigator (pushed and not popped).
    bool isActive() const { return _navigator != nullptr; }
    // The navigator's top route.
    bool isCurrent() const;

    // Completes once the route is popped (at once when it already was), with
    // the result given to the pop.
    QCoro::Task<QVariant> popped();
    bool wasPopped() const { return _closed->isReleased(); }

    // The route whose content holds widget (or is widget), nearest first.
    static Route* of(const QWidget* widget);

signals:
    void closed(QVariant result);

private:
    friend class Navigator;
    void attach(Navigator* navigator) { _navigator = navigator; }
    void finish(QVariant result);

    QString _name;
    QPointer<QWidget> _content;
    RouteKind _kind;
    QVariant _arguments;
    PopGuard _popGuard;
    BackStep _backStep;
    bool _handedOver = false;
    Navigator* _navigator = nullptr;
    std::shared_ptr<Latch> _closed;
    std::shared_ptr<QVariant> _result;
};

// The route's content as a T, or the first widget inside it that is one: a
// tool's screen may sit inside a frame of its page. Null when none is.
template <class T>
T* routeContentAs(const Route* route)
{
    QWidget* content = route ? route->content() : nullptr;
    if (!content) {
        return nullptr;
    }
    if (auto* found = dynamic_cast<T*>(content)) {
        return found;
    }
    for (QWidget* inside : content->findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<T*>(inside)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace orvel
