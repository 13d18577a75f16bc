#pragma once
// A rounded key with a 2-wide border holding a child: the hard shadow only
// when raised and tappable; taps and long presses go to their actions.
// Announced as a button, enabled exactly when it has a tap action; with an
// accessibility label, by that label alone.
#include <QAbstractButton>
#include <QColor>
#include <QMargins>

#include <functional>
#include <optional>

class QTimer;

namespace orvel {

struct KeyButtonOptions {
    std::function<void()> onTap;
    std::function<void()> onLongPress;
    double radius = 16;
    QMargins padding{12, 12, 12, 12};
    std::optional<int> height;
    std::optional<int> width;
    std::optional<QColor> fill;
    std::optional<QColor> border;
    bool raised = true;
    std::optional<QString> accessibleLabel;
};

class KeyButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int longPressMs = 500;

    KeyButton(QWidget* child, KeyButtonOptions options, QWidget* parent = nullptr);

    bool hasShadow() const;
    QWidget* child() const { return _child; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void placeChild();
    QWidget* _child;
    KeyButtonOptions _options;
    QTimer* _longPress;
    bool _longPressed = false;
};

} // namespace orvel
