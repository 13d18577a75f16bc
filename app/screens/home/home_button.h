#pragma once
// A whole-area button of the home screens whose look is one paint function
// (given the button, its painter and whether the pointer is over it); the
// accessible name is its label. Child widgets may lie over it.
#include <QAbstractButton>
#include <QList>
#include <QPointer>

#include <functional>

namespace orvel {

class HomeButton : public QAbstractButton {
    Q_OBJECT
public:
    using Paint = std::function<void(HomeButton* self, QPainter& painter, bool hovered)>;

    HomeButton(QString label, Paint paint, std::function<void()> onTap, QWidget* parent = nullptr);

    void setPaint(Paint paint)
    {
        _paint = std::move(paint);
        update();
    }
    // Keeps child at x from the start side (mirrored right to left) and y
    // from the top (centred when y is negative).
    void placeLeading(QWidget* child, int x, int y = -1);
    void setPreferredSize(QSize size)
    {
        _preferred = size;
        updateGeometry();
    }
    QSize sizeHint() const override { return _preferred; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeChildren();

    struct Leading {
        QPointer<QWidget> child;
        int x;
        int y;
    };
    QList<Leading> _leading;
    Paint _paint;
    QSize _preferred{120, 40};
    bool _hovered = false;
};

} // namespace orvel
