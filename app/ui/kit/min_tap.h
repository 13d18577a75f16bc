#pragma once
// Makes its child a tap target at least 48 by 48: the child centred at its
// own size; a click anywhere in the area runs the action.
#include <QWidget>

#include <functional>

namespace orvel {

class MinTap : public QWidget {
    Q_OBJECT
public:
    MinTap(std::function<void()> onTap, QWidget* child, int minimum = 48, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onTap;
    QWidget* _child;
    int _minimum;
};

} // namespace orvel
