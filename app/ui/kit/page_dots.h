#pragma once
// A row of page dots: each 6 by 6, the current one 22 wide, corners of
// radius 3; the current dot in the body colour, the others muted. Width and
// colour change over 160 ms. Each dot has 3 of tap area at the sides and 12
// above and below; a tap calls the action with the dot's index.
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace orvel {

class PageDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int dot = 6, wideDot = 22, sidePad = 3, topPad = 12, changeMs = 160;

    PageDots(int count, int current, std::function<void(int)> onTap, QWidget* parent = nullptr);

    void setCurrent(int index);
    int current() const { return _current; }
    // The dot's rectangle at rest (animation finished), in widget coordinates.
    QRectF dotRect(int index) const;
    // The index whose tap area holds the point, or -1.
    int indexAt(QPointF point) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QList<QRectF> rectsAt(double t) const;
    int _count;
    int _current;
    int _previous;
    std::function<void(int)> _onTap;
    QVariantAnimation* _change;
};

} // namespace orvel
