#pragma once
// One pane or two: the single-pane child on windows under 720 wide without a
// hinge; else the two panes side by side (flex 5:4, 16 apart), or on either
// side of a hinge. The split follows the widget's own width.
#include "ui/kit/hinge.h"

#include <QWidget>

#include <optional>

namespace orvel {

class AdaptivePanes : public QWidget {
    Q_OBJECT
public:
    static constexpr int splitWidth = 720;
    static constexpr int gap = 16;

    // single may be null: the first pane then stands alone when not split.
    AdaptivePanes(QWidget* first, QWidget* second, QWidget* single, QWidget* parent = nullptr);

    static bool isSplit(double width, bool hinge) { return hinge || width >= splitWidth; }
    bool isSplitNow() const;
    // With a hinge: the pane rectangles inside a box at origin (window
    // coordinates) of boxSize, each edge clamped to the box.
    static std::pair<QRectF, QRectF> hingeRects(const Hinge& hinge, QSizeF window, QPointF origin, QSizeF boxSize);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    QWidget* _first;
    QWidget* _second;
    QWidget* _single;
};

} // namespace orvel
