/*
 * Floats one notice at a time over a window and keeps it below the dimming layers. A host is
 * looked up by a property on the widget chain, or created when the chain has none. Showing a
 * notice closes the old one, starts the timer and restacks, which picks the parent and then places
 * the notice. One event filter serves both the window (resizing, changed dimming) and the notice
 * (a click), so it tells them apart by the watched object.
 */
#include "ui/dialogs/notice_host.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/dimming_layer.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace orvel {

namespace {
const char* const hostProperty = "orvelNoticeHost";
}

// The window becomes the QObject parent, so the host ends with it and _window can stay a plain
// pointer.
NoticeHost::NoticeHost(QWidget* window) : QObject(window), _window(window)
{
    window->setProperty(hostProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    window->installEventFilter(this);
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &NoticeHost::hideCurrent);
}

// The nearest host up the parent chain wins, so one installed on an inner root view is found
// before one on the top-level window. widget must not be null.
NoticeHost* NoticeHost::of(const QWidget* widget)
{
    QWidget* window = widget->window();
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* host = qobject_cast<NoticeHost*>(w->property(hostProperty).value<QObject*>())) {
            return host;
        }
    }
    return new NoticeHost(window);
}

void NoticeHost::show(const QString& message, std::optional<QString> actionLabel, std::function<void()> onAction)
{
    hideCurrent();
    auto* notice = new QFrame(_window);
    notice->setObjectName(QStringLiteral("orvelSnack"));
    notice->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = kit::row(notice, {16, 10, 8, 10}, 12);
    auto* text = new PlainLabel(message, notice);
    text->setObjectName(QStringLiteral("orvelSnackText"));
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    if (actionLabel) {
        auto* button = new QPushButton(kit::asWritten(*actionLabel), notice);
        button->setObjectName(QStringLiteral("orvelSnackAction"));
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
        QPointer<QFrame> guard(notice);
        // A replaced notice exists until its deferred deletion, so the guard keeps a click from an
        // old button from closing the newer notice; the action still runs.
        connect(button, &QPushButton::clicked, this, [this, guard, onAction] {
            if (guard == _notice) {
                hideCurrent();
            }
            if (onAction) {
                onAction();
            }
        });
    }
    // Every notice ends after its time, one with an action too: it is a
    // passing word, and what its action does is reachable elsewhere.
    _timer.start(displayMs);
    // A click on the notice itself dismisses it.
    notice->installEventFilter(this);
    _notice = notice;
    restack();
}

void NoticeHost::restack()
{
    if (!_notice) {
        return;
    }
    // Under the dimming of an open dialog, sheet or palette, as everything
    // else behind it: the deepest shown layer decides, and the lowest of its
    // siblings, so the notice ends up below every dimming layer there is.
    QWidget* under = nullptr;
    // Starting at -1 lets a direct child of the window, at depth 0, win the first comparison.
    int underDepth = -1;
    for (QWidget* layer : _window->findChildren<QWidget*>()) {
        if (layer == _notice || !isDimmingLayer(layer) || !layer->isVisible()) {
            continue;
        }
        int depth = 0;
        for (QWidget* w = layer->parentWidget(); w && w != _window; w = w->parentWidget()) {
            ++depth;
        }
        QWidget* parent = layer->parentWidget();
        // Qt keeps sibling widgets in stacking order, lowest first: of two layers at index 3 and
        // 5, the one at 3 is taken.
        const bool lowerSibling = under && under->parentWidget() == parent
                                  && parent->children().indexOf(layer) < parent->children().indexOf(under);
        if (depth > underDepth || lowerSibling) {
            under = layer;
            underDepth = depth;
        }
    }
    QWidget* parent = under ? under->parentWidget() : _window;
    // stackUnder works among siblings, so the notice must share the layer's parent. setParent
    // hides a widget and positions are relative to the parent, so placing and showing come
    // afterwards.
    if (_notice->parentWidget() != parent) {
        _notice->setParent(parent);
    }
    place();
    _notice->show();
    if (under) {
        _notice->stackUnder(under);
    } else {
        _notice->raise();
    }
}

void NoticeHost::hideCurrent()
{
    _timer.stop();
    if (_notice) {
        _notice->hide();
        // Deletion is deferred because this can run inside the notice's own mouse event or its
        // button's signal.
        _notice->deleteLater();
        _notice = nullptr;
    }
}

void NoticeHost::place()
{
    if (!_notice) {
        return;
    }
    const int margin = 16;
    // A window 1000 wide gives 640 and x = 180; one 300 wide gives 268 and x = 16; one 200 wide
    // gives 168, raised to the minimum of 200.
    const int width = std::min(640, _window->width() - 2 * margin);
    _notice->setFixedWidth(std::max(200, width));
    _notice->adjustSize();
    const QPoint inWindow((_window->width() - _notice->width()) / 2, _window->height() - _notice->height() - margin);
    QWidget* parent = _notice->parentWidget();
    _notice->move(parent == _window ? inWindow : parent->mapFrom(_window, inWindow));
}

bool NoticeHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Resize) {
        place();
    } else if (watched == _window && event->type() == dimmingChangedEvent()) {
        restack();
        event->accept();
        return true;
    } else if (watched == _notice && event->type() == QEvent::MouseButtonRelease) {
        hideCurrent();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvel
