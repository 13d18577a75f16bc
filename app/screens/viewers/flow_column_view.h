#pragma once
// A read-only, selectable text document in a column of at most maxWidth,
// centred, on the reading surface. The column itself never scrolls
// sideways: a top-level table wider than the column keeps its place and
// scrolls sideways on its own, under a scroll bar of its own, by that bar, a
// sideways wheel or Shift with the wheel over the table. Selection, search
// marks and copying still run over the one document. Main thread only.
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QTextEdit>

class QScrollBar;
class QTextFrame;

namespace orvel {

class FlowColumnView : public QTextEdit {
    Q_OBJECT
public:
    explicit FlowColumnView(int maxWidth, QWidget* parent = nullptr);

    // The scroll bars of the tables wider than the column, in document order.
    QList<QScrollBar*> tableScrollBars() const;
    // Scrolls the wide table that holds the document position, if any, so
    // that the position is inside the column.
    void revealSideways(int position);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct WideTable {
        QPointer<QTextFrame> frame; // null from a refill until the tables are found again
        QRectF box; // the table in document coordinates
        QScrollBar* bar = nullptr;
    };

    void findWideTables();
    void placeBars();
    // The column's text area in document coordinates (left, right).
    std::pair<double, double> columnSpan() const;
    // How far a wide table is scrolled: the document x drawn at viewport x 0.
    double shiftOf(const WideTable& table) const;
    // The shifts a wide table can take: its start side at the column's, its end side at the column's.
    std::pair<double, double> shiftRange(const WideTable& table) const;
    // The band of the viewport a wide table takes, and the table under a viewport point.
    QRect bandOf(const WideTable& table) const;
    const WideTable* tableAt(const QPointF& point) const;
    // What a viewport point's x lacks of its document x: a wide table's shift there, else 0.
    double shiftAt(const QPointF& point) const;

    int _maxWidth;
    QList<WideTable> _wide;
    QList<QScrollBar*> _bars; // one per wide table, kept when the text is laid out again
    bool _findQueued = false;
};

} // namespace orvel
