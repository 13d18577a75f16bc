#pragma once
// The drag handle of a scan review card: pressed and moved, it carries its
// card with the pointer (the list scrolls when the pointer nears its top or
// bottom edge) and a line shows where the card will land; letting go asks
// for the move. With the focus, Up and Down move the card by one place, so
// the keyboard can reorder as well. Main thread only.
#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QTimer;

namespace orvel {

class ScanDragHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int size = 48;
    // Within this distance of the list's edge, a drag scrolls the list.
    static constexpr int scrollZone = 56;

    // index: the card's place; cards: the list's cards in order, the handle's
    // own among them; onMove(from, to, byKeyboard) moves the page from its
    // place to to.
    ScanDragHandle(int index, std::function<QList<QWidget*>()> cards,
                   std::function<void(int from, int to, bool byKeyboard)> onMove, QWidget* parent = nullptr);

    // The place a card lands on when let go at y, among the other cards
    // whose vertical extents are others (in list order, same coordinates):
    // after every card whose middle lies above y.
    static int landingIndex(const QList<std::pair<int, int>>& others, int y);

    bool dragging() const { return _dragging; }

signals:
    // The user moved the focus on from the shown handle (Tab or a click),
    // not a rebuild that took it away.
    void focusLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QWidget* card() const;
    QScrollArea* list() const;
    void follow();
    void endDrag(bool drop);
    int landing() const;

    int _index;
    std::function<QList<QWidget*>()> _cards;
    std::function<void(int, int, bool)> _onMove;
    bool _pressed = false;
    bool _dragging = false;
    QPoint _pressAt;
    QPoint _pointer;
    // Where in the card the pointer holds it.
    int _grab = 0;
    QPointer<QWidget> _marker;
    QTimer* _scroll;
};

} // namespace orvel
