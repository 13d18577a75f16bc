#pragma once
// An elevated card: corners of radius 20, the theme's border and hard
// shadow; the whole card reacts to clicks when it has a tap action.
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace orvel {

class AppCard : public QWidget {
    Q_OBJECT
public:
    AppCard(QWidget* child, int padding = 16, std::function<void()> onTap = {}, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // The radius the card asks for (the desktop theme draws it smaller).
    void setRadius(double radius) { _radius = radius; update(); }
    void setDrawsShadow(bool shadow) { _shadow = shadow; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateMargins();
    QWidget* _child;
    int _padding;
    std::function<void()> _onTap;
    double _radius = 20;
    bool _shadow = true;
};

} // namespace orvel
