#include "ui/kit/after_first_frame.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace orvel {

namespace {

// Watches the whole application, not the widget alone: a widget that its
// children cover with opaque backgrounds is never sent a paint of its own.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWidget* widget, std::function<void()> then)
        : QObject(widget), _widget(widget), _then(std::move(then))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !_then) {
            return false;
        }
        auto* painted = qobject_cast<QWidget*>(watched);
        if (painted && painted->isVisible() && (painted == _widget || _widget->isAncestorOf(painted))) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, _widget, std::exchange(_then, nullptr));
            deleteLater();
        }
        return false;
    }

private:
    QWidget* _widget;
    std::function<void()> _then;
};

} // namespace

void afterFirstFrame(QWidget* widget, std::function<void()> then)
{
    if (widget && then) {
        new FirstFrameWatch(widget, std::move(then));
    }
}

} // namespace orvel
