/*
 * Fades a child through an opacity effect driven by a looping animation. Each run ends in the
 * finished signal, which flips the direction and starts the next, so a full cycle takes 1800 ms.
 * The platform setting is read at construction and again on palette and style events.
 */
#include "ui/kit/pulse.h"
#include "ui/kit/box_layout.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace orvel {

Pulse::Pulse(QWidget* child, QWidget* parent)
    : QWidget(parent), _effect(new QGraphicsOpacityEffect(this)), _animation(new QVariantAnimation(this))
{
    auto* layout = kit::column(this, {});
    layout->addWidget(child);
    setGraphicsEffect(_effect);
    _animation->setStartValue(0.45);
    _animation->setEndValue(1.0);
    _animation->setDuration(900);
    _animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { _effect->setOpacity(v.toDouble()); });
    // Back and forth: reverse at each end.
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        _animation->setDirection(_animation->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                       : QAbstractAnimation::Forward);
        // A backward run starts from the end value, so the opacity does not jump at the turn.
        _animation->start();
    });
    // Comes last because it may start the animation, whose signals must be connected by then.
    readPlatformSettings();
}

bool Pulse::isRunning() const
{
    return _animation->state() == QAbstractAnimation::Running;
}

double Pulse::opacity() const
{
    return _effect->opacity();
}

void Pulse::readPlatformSettings()
{
    if (!QApplication::isEffectEnabled(Qt::UI_General)) {
        _animation->stop();
        // Set after the stop, which would otherwise leave the child at a half-faded value.
        _effect->setOpacity(1.0);
    } else if (!isRunning()) {
        _animation->start();
    }
}

bool Pulse::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::StyleChange) {
        readPlatformSettings();
    }
    return QWidget::event(event);
}

} // namespace orvel
