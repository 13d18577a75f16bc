#pragma once
// Rectangles dragged out over an image, kept as fractions of the canvas; a
// box under 1 % wide or high is dropped, and a click on a box removes the
// topmost (last added) one that contains it.
#include <QColor>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

struct CanvasBox {
    double x = 0, y = 0, width = 0, height = 0;
    static CanvasBox between(QPointF a, QPointF b);
    bool contains(QPointF p) const { return p.x() >= x && p.x() <= x + width && p.y() >= y && p.y() <= y + height; }
    bool operator==(const CanvasBox&) const = default;
};

class BoxCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr double minimumFraction = 0.01;

    BoxCanvas(QList<CanvasBox>* boxes, std::function<void()> onChanged, QWidget* image, QColor fill, QColor outline,
              QWidget* parent = nullptr);

    QPointF fractionOf(QPointF position) const;
    // Fills and outlines the boxes anew (the screen's style changed).
    void setColours(QColor fill, QColor outline);
    QColor fill() const { return _fill; }
    // The boxes changed outside the canvas.
    void boxesChanged();
    // Gesture steps in canvas pixels (the mouse handlers call them).
    void dragStart(QPointF position);
    void dragUpdate(QPointF position);
    void dragEnd();
    void tap(QPointF position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QList<CanvasBox>* _boxes;
    std::function<void()> _onChanged;
    QWidget* _image;
    QColor _fill, _outline;
    std::optional<QPointF> _start;
    std::optional<CanvasBox> _dragged;
    QPointF _pressAt;
    bool _moved = false;
    class Overlay;
    QWidget* _overlay;
};

} // namespace orvel
