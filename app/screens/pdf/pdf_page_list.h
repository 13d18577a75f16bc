#pragma once
// The viewer's column of pages: every page a white, slightly rounded box of
// the column's width and its displayed aspect, centred, with the page
// counter pill at the bottom. Only the pages in view are painted and asked
// of the render cache, so a long document costs no more than a short one.
// Wheel, scroll bar, arrows, Page Up/Down, Space and Home/End scroll; a
// click on a page (not a drag) taps it; Ctrl+wheel up or Ctrl+plus asks for
// the zoom of the page under the pointer or the current page. Main thread only.
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QTimer>

namespace orvel {

class PdfPageRenders;

class PdfPageList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PdfPageList(PdfPageRenders* renders, QWidget* parent = nullptr);

    // The pages by displayed aspect (width over height); back to the top.
    void setPages(QList<double> aspects);
    // New aspects for the same pages: the page at the top of the view stays
    // there, as far into it as before.
    void updatePages(QList<double> aspects);
    void setBottomInset(double inset);
    void setCounterText(QString text);
    QString counterText() const { return _counter; }

    int pageCount() const { return int(_aspects.size()); }
    double column() const { return _column; }
    int renderWidth() const { return _renderWidth; }
    const QList<double>& pageTops() const { return _tops; }
    int currentPage() const { return _current; }
    // A page's box in list coordinates (y from the top of the whole list).
    QRectF pageRect(int index) const;
    // The page under a point of the viewport, or -1.
    int pageAt(QPoint point) const;
    void scrollToOffset(double offset);
    double offset() const;
    // The counter pill's box in the viewport.
    QRectF counterRect() const;

signals:
    void currentPageChanged(int page);
    void pageTapped(int page);
    void zoomAsked(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();
    void trackPage();
    void paintPage(class QPainter& p, int index, const QRectF& box, bool ask, bool& pending);

    PdfPageRenders* _renders;
    QList<double> _aspects;
    QList<double> _tops;
    double _column = 0;
    int _renderWidth = 0;
    double _bottomInset = 0;
    int _current = 0;
    QString _counter;
    QPoint _pressAt;
    bool _pressed = false;
    // Drives the spinners of pages still rendering.
    QTimer _spin;
    QElapsedTimer _clock;
};

} // namespace orvel
