#pragma once
// The page pictures of the rotate screen: three columns of tiles 0.78 times
// as wide as high with 8 between them, in a box as high as all rows or 0.6
// times the window's height, whichever is less, scrolling inside. A turning
// tile shows its picture turned by the chosen degrees; a selected tile is
// drawn in the primary container colour with a primary border. A click or
// Space toggles a tile; the arrow keys move between tiles. The grid keeps
// its scroll position while the screen moves it from one frame to the next
// (hidden, then laid out again), so the next tap lands on the page under it.
#include <QPointer>
#include <QScrollArea>
#include <QSet>

#include <functional>
#include <optional>

namespace orvel {

class PageThumbs;

class RotatePageGrid : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int columns = 3;
    static constexpr int gap = 8;
    static constexpr double aspect = 0.78;

    explicit RotatePageGrid(std::function<void(int)> onToggle, QWidget* parent = nullptr);

    void setPages(int count, PageThumbs* thumbs);
    void setSelected(QSet<int> selected);
    void setDegrees(int degrees);

    int count() const { return _count; }
    const QSet<int>& selected() const { return _selected; }
    int degrees() const { return _degrees; }
    PageThumbs* thumbs() const { return _thumbs; }
    // Whether page i previews the turn: every page while none is selected, else the selected ones.
    bool turning(int index) const { return _selected.isEmpty() || _selected.contains(index); }
    int quarterTurns(int index) const { return turning(index) ? _degrees / 90 : 0; }

    // The tile size for a width the grid has: (width - 16) / 3 wide, 0.78 as wide as high.
    static double tileWidthFor(double width) { return (width - 2 * gap) / columns; }
    static double tileHeightFor(double width) { return tileWidthFor(width) / aspect; }
    // The height of all rows of count tiles at that width.
    static double rowsHeight(int count, double width);
    // The box: the rows' height, at most 0.6 times the window's height.
    static double boxHeight(int count, double width, double windowHeight);

    // The drawn tiles, in the canvas's coordinates.
    QWidget* canvas() const { return _canvas; }
    QRectF tileRect(int index) const;
    int focusedTile() const { return _focus; }
    std::function<void(int)> onToggle() const { return _onToggle; }
    void setFocusedTile(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void relayout();
    void restoreScroll();
    void announce();

    std::function<void(int)> _onToggle;
    QWidget* _canvas;
    QPointer<PageThumbs> _thumbs;
    int _count = 0;
    QSet<int> _selected;
    int _degrees = 90;
    int _focus = -1;
    double _tileWidth = 0;
    // The position to go back to once shown and laid out again.
    std::optional<int> _kept;
};

} // namespace orvel
