#pragma once
// Fades its child between 0.45 and 1.0 opacity over 900 ms and back,
// repeating; at full opacity and still when the desktop asks for no
// animations.
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace orvel {

class Pulse : public QWidget {
    Q_OBJECT
public:
    explicit Pulse(QWidget* child, QWidget* parent = nullptr);

    bool isRunning() const;
    double opacity() const;
    // Reads the platform's animation setting again.
    void readPlatformSettings();

protected:
    bool event(QEvent* event) override;

private:
    QGraphicsOpacityEffect* _effect;
    QVariantAnimation* _animation;
};

} // namespace orvel
