#pragma once
// CreateCanvas shows the pages of an editor's current layout as white sheets
// one under the other, at one zoom fitted to the pane's width, and is where
// the user works on the page: a click selects the block under the pointer, a
// drag moves it (also onto another page), eight handles resize the selected
// block, stamps are selected, moved, resized and deleted in place, and items
// dragged from the signature panel are dropped onto a page. While a block is
// moved or resized only a translucent ghost of its new rectangle moves; the
// document changes once, at release. Each sheet keeps its page painted at
// the current zoom and paints it again only when the layout or the zoom
// changes. Main thread only.
#include "screens/signatures/signature_panel.h"
#include "services/create/create_editor_controller.h"

#include <QPixmap>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace orvel {

class CreateCanvas;
class Notice;

// One sheet: a drop target for signature items.
class CreatePageView : public SignDropArea {
    Q_OBJECT
public:
    CreatePageView(CreateCanvas* canvas, int index, QWidget* parent = nullptr);

    int index() const { return _index; }
    // Centre of the handle (dx, dy) of the selected block on this page, in
    // this sheet's pixels; none when it has no handles here.
    std::optional<QPointF> handleCentre(int dx, int dy) const;
    // The selected stamp's resize and delete knobs, in this sheet's pixels.
    std::optional<QPointF> stampResizeKnob() const;
    std::optional<QPointF> stampDeleteKnob() const;
    void pictureChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    enum class Press { none, block, handle, stamp, stampResize, stampDelete };
    bool overBlock(QPointF position) const;
    bool canStartDrag(QPointF position) const;
    std::optional<CreateStamp> stampAt(QPointF position, double grow) const;
    QRectF stampRect(const CreateStamp& stamp) const; // sheet pixels
    QList<CreateStamp> stamps() const;
    std::optional<CreateStamp> selectedStamp() const;
    // The selected stamp's box with its margin, the knobs at its corners.
    std::optional<QRectF> selectedStampBox() const;

    CreateCanvas* _canvas;
    int _index;
    QPixmap _cache;
    quint64 _cachedRevision = 0;
    double _cachedScale = 0;
    Press _press = Press::none;
    QPointF _pressAt;       // sheet pixels
    QPointF _pressGlobal;
    QPointF _lastGlobal;
    int _handleDx = 0;
    int _handleDy = 0;
    QString _stampId;
    bool _dragging = false;
};

class CreateCanvas : public QScrollArea {
    Q_OBJECT
public:
    using DropAction = std::function<void(int page, QPointF point, const SignDragItem& item)>;

    CreateCanvas(CreateEditorController* controller, DropAction onDrop, QWidget* parent = nullptr);

    CreateEditorController* controller() const { return _controller; }
    double scale() const { return _scale; }
    int pageCount() const { return int(_pages.size()); }
    CreatePageView* pageView(int index) const;
    QSizeF pageSize(int index) const; // points, index clamped

    struct Ghost {
        int page = 0;
        QRectF rect; // page points
    };
    const std::optional<Ghost>& ghost() const { return _ghost; }

    // The drags the sheets run; pointers are global positions.
    bool bodyStart(int page, QPointF pointer);
    void bodyUpdate(QPointF pointer);
    void bodyEnd();
    bool resizeStart(const CreateBlockBox& box, int dx, int dy, QPointF pointer);
    void resizeUpdate(QPointF pointer);
    void resizeEnd();
    void cancelDrags();
    bool dragging() const { return _body || _resize; }

    static double fittedScale(double paneWidth, double pageWidth);

    void dropped(int page, QPointF point, const SignDragItem& item);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct BodyDrag {
        QString id;
        QPointF grab;
        QRectF startRect;
        int startPage = 0;
        int page = 0;
        QRectF rect;
    };
    struct ResizeDrag {
        QString id;
        int page = 0;
        QRectF startRect;
        int dx = 0;
        int dy = 0;
        QPointF startPointer;
        CreateBlock block;
        std::optional<double> startHeight;
        QRectF rect;
    };

    void sync();
    void setGhost(std::optional<Ghost> ghost);
    QPointF local(int index, QPointF pointer) const;
    int pageAt(QPointF pointer, int fallback) const;
    QRectF resized(const ResizeDrag& drag, QPointF delta) const;

    QPointer<CreateEditorController> _controller;
    DropAction _onDrop;
    QWidget* _column = nullptr;
    QVBoxLayout* _pagesBox = nullptr;
    Notice* _notice = nullptr;
    QPushButton* _addPage = nullptr;
    QPushButton* _removePage = nullptr;
    QList<CreatePageView*> _pages;
    double _scale = 1;
    std::optional<Ghost> _ghost;
    std::optional<BodyDrag> _body;
    std::optional<ResizeDrag> _resize;
};

} // namespace orvel
