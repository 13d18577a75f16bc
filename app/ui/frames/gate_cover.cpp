/*
 * Keeps a covering layer in step with a gate's condition. rebuild asks the condition, enables or
 * disables the child to match and creates the layer; the event filter on the gate resizes that
 * layer and queues a rebuild when language or palette changes. The constructor only installs the
 * filter, so no layer appears until rebuild is called.
 */
#include "ui/frames/gate_cover.h"
#include "ui/kit/box_layout.h"

#include <QEvent>
#include <QFrame>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace orvel {

GateCover::GateCover(QWidget* gate, QWidget* child, std::function<bool()> holds, std::function<QWidget*()> build,
                     QString focus)
    : QObject(gate), _gate(gate), _child(child), _holds(std::move(holds)), _build(std::move(build)),
      _focus(std::move(focus))
{
    gate->installEventFilter(this);
}

void GateCover::rebuild()
{
    // The old layer goes first, so two never lie over the gate together.
    delete _layer;
    _layer = nullptr;
    const bool holds = _holds();
    _child->setEnabled(!holds);
    if (!holds) {
        return;
    }
    QWidget* layer = _build();
    _layer = layer;
    layer->setGeometry(_gate->rect());
    layer->show();
    layer->raise();
    if (auto* first = layer->findChild<QWidget*>(_focus)) {
        first->setFocus();
    }
}

bool GateCover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _gate) {
        return false;
    }
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize && _layer) {
        _layer->setGeometry(_gate->rect());
    } else if ((type == QEvent::LanguageChange || type == QEvent::PaletteChange) && _layer && !_rebuildQueued) {
        _rebuildQueued = true;
        // Waiting for the event loop keeps the layer from being deleted while the change is still
        // being delivered, and the flag folds several changes into one rebuild.
        QTimer::singleShot(0, this, [this] {
            _rebuildQueued = false;
            if (_holds()) {
                rebuild();
            }
        });
    }
    // The filter only observes; the gate still handles the event itself.
    return false;
}

void fillGateCover(QWidget* layer, int margin, const std::function<void(QWidget* centre, QVBoxLayout* column)>& place)
{
    auto* outer = kit::column(layer, {margin, margin, margin, margin});
    auto* scroll = new QScrollArea(layer);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* centre = new QWidget;
    auto* column = new QVBoxLayout(centre);
    column->addStretch(1);
    place(centre, column);
    column->addStretch(1);
    scroll->setWidget(centre);
    outer->addWidget(scroll);
}

} // namespace orvel
