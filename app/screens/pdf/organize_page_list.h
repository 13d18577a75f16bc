#pragma once
// The page rows of the organize screen, drawn as one widget so a document of
// hundreds of pages costs no widget per row; it asks for the pictures of the
// rows it paints only. Each row: a drag handle, the page picture turned as it
// will be saved, "Page n" and the source page, a check mark when selected, a
// turn button and a menu (Duplicate, and Delete while there is more than one
// row). A click toggles the selection; a drag (from the handle, anywhere on
// the row once the pointer moves, or after a long press) moves the row and
// reports the old index and the index it ends at, counted after its removal.
// Keys: Up/Down/Home/End move the active row, Space selects it, Ctrl or Alt
// with Up/Down moves its page, Delete deletes, Ctrl+A selects all.
#include "screens/pdf/organize_page.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QPainter;

namespace orvel {

class PageThumbs;

struct OrganizePageListActions {
    std::function<void(int)> toggle;
    std::function<void(int)> rotate;
    std::function<void(int)> duplicate;
    std::function<void(int)> remove;
    // From the old index to the index the row ends at.
    std::function<void(int, int)> move;
    std::function<void()> selectAll;
    // Delete with a selection: the selected rows.
    std::function<void()> deleteSelected;
};

class OrganizePageList : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 104;
    static constexpr int rowGap = 8;
    static constexpr int longPressMs = 450;

    explicit OrganizePageList(OrganizePageListActions actions, QWidget* parent = nullptr);

    void setPages(QList<OrganizePage> pages, PageThumbs* thumbs);
    const QList<OrganizePage>& pages() const { return _pages; }
    int activeRow() const { return _active; }
    void setActiveRow(int row);

    // Where a row and its parts lie (in this widget, mirrored right to left).
    QRect rowRect(int row) const;
    QRect handleRect(int row) const;
    QRect rotateRect(int row) const;
    QRect menuRect(int row) const;
    // The row under a point, or -1.
    int rowAt(QPoint point) const;
    // The first line and second line of a row as shown.
    QString firstLine(int row) const;
    QString secondLine(int row) const;
    // The menu of a row's menu button (built, not shown); the caller owns it.
    QMenu* rowMenu(int row);
    // A row being dragged, or -1.
    int draggedRow() const { return _drag ? _drag->row : -1; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Drag {
        int row = 0;
        int pressY = 0;
        int dy = 0;
    };
    QRect mirrored(QRect r) const;
    int dragTarget() const;
    void startDrag();
    void finishDrag();
    void showMenu(int row);
    void reveal(int row);
    void announce();
    void paintRow(QPainter& p, int row, int dy);
    void paintThumb(QPainter& p, const QRect& box, const OrganizePage& page);

    OrganizePageListActions _actions;
    QList<OrganizePage> _pages;
    QPointer<PageThumbs> _thumbs;
    int _active = -1;
    int _hover = -1;
    // A press waiting to become a click or a drag.
    std::optional<QPoint> _press;
    int _pressRow = -1;
    std::optional<Drag> _drag;
    QTimer _longPress;
    // Pulses the placeholders of pictures still rendering.
    QTimer _pulse;
    QElapsedTimer _clock;
};

} // namespace orvel
