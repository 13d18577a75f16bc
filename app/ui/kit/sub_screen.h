#pragma once
// A child placed at a rectangle of an area, as if that rectangle were its
// whole window: insets are kept only on the edges where the rectangle
// touches the area's, and no display features reach inside, so Hinge::of
// finds none below a sub-screen and width rules decide by the pane.
#include <QMargins>
#include <QRectF>
#include <QWidget>

namespace orvel {

class SubScreen : public QWidget {
    Q_OBJECT
public:
    SubScreen(QRectF rect, QWidget* child, QSizeF area, QWidget* parent = nullptr);

    QRectF rect() const { return _rect; }
    QSizeF area() const { return _area; }
    // The insets left to a rectangle of area: an edge keeps its inset only
    // where the rectangle reaches that edge of the area.
    static QMargins insetsFor(QRectF rect, QSizeF area, QMargins insets);
    // Whether a widget lies inside a sub-screen (display features are hidden there).
    static bool within(const QWidget* widget);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF _rect;
    QSizeF _area;
    QWidget* _child;
};

} // namespace orvel
