#include "ui/kit/dimming_layer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace orvel {

namespace {

const char* const dimmingProperty = "orvelDimmingLayer";

// Up the layer's ancestors to the first one that accepts the word (the widget
// that hosts the window's floating notices need not be the top-level one).
void tellAncestors(QWidget* from)
{
    for (QWidget* w = from; w; w = w->parentWidget()) {
        QEvent event(dimmingChangedEvent());
        event.ignore();
        QCoreApplication::sendEvent(w, &event);
        if (event.isAccepted()) {
            return;
        }
    }
}

class DimmingWatcher : public QObject {
public:
    explicit DimmingWatcher(QWidget* layer) : QObject(layer), _parent(layer->parentWidget())
    {
        layer->installEventFilter(this);
    }
    // A layer torn down without being hidden first still uncovers what was below.
    ~DimmingWatcher() override
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || !_parent) {
            return;
        }
        QPointer<QWidget> parent = _parent;
        QMetaObject::invokeMethod(app, [parent] { tellAncestors(parent); }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            _parent = static_cast<QWidget*>(watched)->parentWidget();
            tellAncestors(_parent);
        }
        return false;
    }

private:
    QPointer<QWidget> _parent;
};

} // namespace

void markDimmingLayer(QWidget* layer)
{
    if (isDimmingLayer(layer)) {
        return;
    }
    layer->setProperty(dimmingProperty, true);
    new DimmingWatcher(layer);
}

bool isDimmingLayer(const QWidget* widget)
{
    return widget->property(dimmingProperty).toBool();
}

QEvent::Type dimmingChangedEvent()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace orvel
