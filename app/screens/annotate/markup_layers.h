#pragma once
// The annotate editor's input layers that lie over the displayed page: shapes
// by dragging, the eraser of whole ink objects, link areas by dragging or
// tapping, the select layer (selection, moves, handles, rotation, table
// borders and cells) and the table tool's tap surface. Each layer covers
// exactly the page; positions become page fractions (divided by the layer's
// size, clamped to 0..1). A press that moves less than a few pixels is a tap,
// else a drag from the press point. Layers change the markup session only
// through the callbacks and the session calls their owner gives them. Main
// thread only.
#include "screens/annotate/markup_tool.h"
#include "services/markup/markup_session.h"
#include "services/markup/markup_table.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvel {

// What a tap of the link tool turns into a link: a table's cell (or the
// whole table), the box of any other object but links and unknown ones.
std::optional<MarkupRect> linkBoundsAt(const MarkupSession& session, int page, QPointF point, double aspect);

class MarkupLayer : public QWidget {
    Q_OBJECT
public:
    explicit MarkupLayer(double aspect, QWidget* parent = nullptr);
    static constexpr int dragSlop = 4;

    double aspect() const { return _aspect; }
    QPointF fractionOf(QPointF position) const;

protected:
    virtual void dragStarted(QPointF pixel, QPointF fraction) { Q_UNUSED(pixel) Q_UNUSED(fraction) }
    virtual void dragMoved(QPointF fraction) { Q_UNUSED(fraction) }
    virtual void dragEnded() {}
    virtual void dragCancelled() {}
    virtual void tapped(QPointF pixel, QPointF fraction) { Q_UNUSED(pixel) Q_UNUSED(fraction) }

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double _aspect;
    std::optional<QPointF> _pressed;
    bool _dragging = false;
};

// A layer that drags a span out from where its drag began (shapes, link
// areas): the preview follows each step, is handed over when the drag ends,
// and goes (repainted away) when the drag ends or is cancelled.
class MarkupSpanLayer : public MarkupLayer {
    Q_OBJECT
public:
    using MarkupLayer::MarkupLayer;

protected:
    // The preview from start to end, both page fractions.
    virtual void spanMoved(QPointF start, QPointF end) = 0;
    // Hands the preview over (when it is large enough) and drops it.
    virtual void spanEnded() = 0;
    // Drops the preview.
    virtual void spanCancelled() = 0;

    void dragStarted(QPointF pixel, QPointF fraction) final;
    void dragMoved(QPointF fraction) final;
    void dragEnded() final;
    void dragCancelled() final;

private:
    std::optional<QPointF> _start;
};

class MarkupShapeLayer : public MarkupSpanLayer {
    Q_OBJECT
public:
    using Builder = std::function<std::shared_ptr<const ShapeMarkup>(ShapeKind, QPointF, QPointF)>;
    using Commit = std::function<void(std::shared_ptr<const ShapeMarkup>)>;
    MarkupShapeLayer(ShapeKind kind, double aspect, Builder builder, Commit commit, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void spanMoved(QPointF start, QPointF end) override;
    void spanEnded() override;
    void spanCancelled() override;

private:
    ShapeKind _kind;
    Builder _builder;
    Commit _commit;
    std::shared_ptr<const ShapeMarkup> _preview;
};

class MarkupEraserLayer : public MarkupLayer {
    Q_OBJECT
public:
    MarkupEraserLayer(MarkupSession* session, int page, double aspect, double radius, MarkupLiveState* live,
                      QWidget* parent = nullptr);
    // One sample step of the running stroke (public for the layer's tests).
    void touch(QPointF point);
    void end(bool commit);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<MarkupSession> _session;
    int _page;
    double _radius;
    QPointer<MarkupLiveState> _live;
    std::optional<QPointF> _cursor;
    std::optional<QPointF> _last;
};

class MarkupLinkLayer : public MarkupSpanLayer {
    Q_OBJECT
public:
    MarkupLinkLayer(double aspect, std::function<void(MarkupRect)> onRect, std::function<void(QPointF)> onTap,
                    QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void spanMoved(QPointF start, QPointF end) override;
    void spanEnded() override;
    void spanCancelled() override;
    void tapped(QPointF pixel, QPointF fraction) override;

private:
    std::function<void(MarkupRect)> _onRect;
    std::function<void(QPointF)> _onTap;
    std::optional<MarkupRect> _rect;
};

// The table tool: a tap asks for a table at the tap's height.
class MarkupTapSurface : public MarkupLayer {
    Q_OBJECT
public:
    MarkupTapSurface(double aspect, std::function<void(QPointF)> onTap, QWidget* parent = nullptr);

protected:
    void tapped(QPointF pixel, QPointF fraction) override;

private:
    std::function<void(QPointF)> _onTap;
};

struct MarkupSelectCallbacks {
    std::function<void(std::optional<QString>)> onSelect;
    std::function<void(std::shared_ptr<const TextMarkup>)> onEditText;
    std::function<void(std::shared_ptr<const LinkMarkup>)> onEditLink;
    std::function<void(std::shared_ptr<const TableMarkup>, int, int)> onCellTap;
};

class MarkupSelectLayer : public MarkupLayer {
    Q_OBJECT
public:
    static constexpr int handleReach = 22;
    static constexpr int borderReach = 14;
    static constexpr qint64 doubleTapMicros = 350'000;

    MarkupSelectLayer(MarkupSession* session, int page, double aspect, std::optional<QString> selectedId,
                      MarkupLiveState* live, std::optional<TableCellRef> selectedCell, MarkupSelectCallbacks callbacks,
                      QWidget* parent = nullptr);

    // The handle of object within reach of pixel, the later one of a tie.
    std::optional<MarkupHandle> handleAt(const MarkupObject& object, QPointF pixel) const;
    static MarkupRect clamped(const MarkupRect& rect, QPointF offset);
    MarkupObjectPtr selected() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragStarted(QPointF pixel, QPointF fraction) override;
    void dragMoved(QPointF fraction) override;
    void dragEnded() override;
    void dragCancelled() override;
    void tapped(QPointF pixel, QPointF fraction) override;

private:
    void clearDrag();

    QPointer<MarkupSession> _session;
    int _page;
    std::optional<QString> _selectedId;
    QPointer<MarkupLiveState> _live;
    std::optional<TableCellRef> _selectedCell;
    MarkupSelectCallbacks _callbacks;
    MarkupObjectPtr _subject;
    std::optional<MarkupHandle> _handle;
    std::optional<TableBorderRef> _border;
    QPointF _grab;
    std::optional<QString> _lastTapId;
    qint64 _lastTapMicros = 0;
};

} // namespace orvel
