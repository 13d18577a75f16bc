#pragma once
// A surface for freehand strokes. The first pointer that goes down draws: a
// stroke from the factory is appended to the screen's list and follows the
// pointer (positions as clamped fractions); lifting it runs the finished
// action. Strokes are painted in a layer of their own, so highlighters
// multiply only with ink beneath them. In a dark theme, dark ink (lightness
// under darkInkLightness) is shown in the theme's ink colour so it stays
// visible; the strokes keep their own colour.
#include "services/image/ink_painting.h"

#include <QWidget>

#include <functional>

namespace orvel {

class InkCanvas : public QWidget {
    Q_OBJECT
public:
    InkCanvas(QList<InkStroke>* strokes, std::function<InkStroke()> factory, std::function<void()> onStrokeFinished,
              QList<InkStroke> fixed = {}, QWidget* parent = nullptr);

    static constexpr double darkInkLightness = 0.4;

    bool isDrawing() const { return _drawing; }
    QPointF fractionOf(QPointF position) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QList<InkStroke> shownStrokes(const QList<InkStroke>& strokes) const;

    QList<InkStroke>* _strokes;
    std::function<InkStroke()> _factory;
    std::function<void()> _onFinished;
    QList<InkStroke> _fixed;
    bool _drawing = false;
};

} // namespace orvel
