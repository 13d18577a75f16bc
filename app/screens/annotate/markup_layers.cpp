/*
 * Turns mouse input over the shown page into edits of its markup. MarkupLayer sorts presses, moves
 * and releases into taps and drags and hands them on as page fractions; the span layers build a
 * shape or link box from them, and the select layer moves, resizes or rotates the selected object.
 * The eraser reads the mouse events directly, since it works from the first press. Erasing and
 * select drags show their progress through the shared MarkupLiveState and change the session once,
 * at the release. Fractions of the height are divided by the aspect, width over height, wherever a
 * distance must be measured in page widths.
 */
#include "screens/annotate/markup_layers.h"

#include "screens/annotate/annotate_state.h"

#include "services/markup/markup_handles.h"
#include "services/markup/markup_image_geometry.h"
#include "services/markup/markup_text.h"
#include "ui/markup/markup_painter.h"
#include "ui/theme/theme_scope.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

QColor layerPrimary(const QWidget* widget)
{
    return ThemeScope::of(widget).scheme.primary;
}

// Sorts the corners, so a drag up or to the left still gives a box with positive width and height.
MarkupRect spanOf(QPointF a, QPointF b)
{
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())};
}

QRectF pixelsOf(const MarkupRect& r, QSizeF size)
{
    return QRectF(r.left * size.width(), r.top * size.height(), r.width() * size.width(), r.height() * size.height());
}

qint64 layerNowMicros()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

} // namespace

// Finds the box a link should cover when the user taps something on the page: the tapped cell of a
// table, otherwise the whole object. Empty page, an existing link and an unknown object give
// nothing.
std::optional<MarkupRect> linkBoundsAt(const MarkupSession& session, int page, QPointF point, double aspect)
{
    const MarkupObjectPtr hit = session.hitTest(page, point, aspect);
    if (!hit || hit->kind() == MarkupKind::link || hit->kind() == MarkupKind::unknown) {
        return std::nullopt;
    }
    if (const auto* table = hit->as<TableMarkup>()) {
        if (const auto cell = TableMarkupLayout::cellAt(*table, point, aspect)) {
            const QList<double> cols = TableMarkupLayout::columnEdgesOnPage(*table);
            const QList<double> rows = TableMarkupLayout::rowEdgesOnPage(*table, aspect);
            // There is one more edge than there are cells, so column 2 lies between edges 2 and 3
            // and the + 1 stays in range for the last cell.
            return MarkupRect{cols.at(cell->column), rows.at(cell->row), cols.at(cell->column + 1),
                              rows.at(cell->row + 1)};
        }
    }
    return hit->rect;
}

MarkupLayer::MarkupLayer(double aspect, QWidget* parent) : QWidget(parent), _aspect(aspect)
{
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt sends moves only while a button is held.
    setMouseTracking(false);
}

QPointF MarkupLayer::fractionOf(QPointF position) const
{
    // At least 1, so a layer that has no size yet does not divide by zero.
    const double w = std::max(1, width());
    const double h = std::max(1, height());
    // Qt keeps sending moves to the pressed widget after the pointer leaves it, so positions are
    // held to the page: at width 400, x 300 gives 0.75 and x -20 gives 0.
    return {std::clamp(position.x() / w, 0.0, 1.0), std::clamp(position.y() / h, 0.0, 1.0)};
}

void MarkupLayer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Another button pressed during a drag cancels it. With _pressed gone, the later release
        // of the left button does nothing.
        if (_dragging) {
            _dragging = false;
            _pressed.reset();
            dragCancelled();
        }
        return;
    }
    _pressed = event->position();
    _dragging = false;
    event->accept();
}

void MarkupLayer::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressed) {
        return;
    }
    if (!_dragging) {
        // Measured in pixels, so a small shake of the hand still counts as a tap at any page size.
        if ((event->position() - *_pressed).manhattanLength() < dragSlop) {
            return;
        }
        _dragging = true;
        // The drag starts from the press, not from where the slop was passed, so a handle or
        // border is looked up at the point the user aimed for.
        dragStarted(*_pressed, fractionOf(*_pressed));
    }
    dragMoved(fractionOf(event->position()));
}

void MarkupLayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_pressed || event->button() != Qt::LeftButton) {
        return;
    }
    const QPointF pressed = *_pressed;
    // The press and drag flags are cleared before the hooks run, because a hook may lead to this
    // layer being replaced.
    _pressed.reset();
    if (_dragging) {
        _dragging = false;
        // The release position may differ from the last move, so it is applied before the drag
        // ends.
        dragMoved(fractionOf(event->position()));
        dragEnded();
    } else {
        tapped(pressed, fractionOf(pressed));
    }
}

// Spans.

void MarkupSpanLayer::dragStarted(QPointF, QPointF fraction)
{
    _start = fraction;
}

void MarkupSpanLayer::dragMoved(QPointF fraction)
{
    if (!_start) {
        return;
    }
    spanMoved(*_start, fraction);
    update();
}

// update only schedules the repaint, which therefore happens after spanEnded has taken the preview
// away.
void MarkupSpanLayer::dragEnded()
{
    _start.reset();
    // Before the hand-over: what it calls may take the layer away.
    update();
    spanEnded();
}

void MarkupSpanLayer::dragCancelled()
{
    _start.reset();
    spanCancelled();
    update();
}

// Shapes.

MarkupShapeLayer::MarkupShapeLayer(ShapeKind kind, double aspect, Builder builder, Commit commit, QWidget* parent)
    : MarkupSpanLayer(aspect, parent), _kind(kind), _builder(std::move(builder)), _commit(std::move(commit))
{
}

void MarkupShapeLayer::paintEvent(QPaintEvent*)
{
    if (!_preview) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintShape(p, size(), *_preview);
}

void MarkupShapeLayer::spanMoved(QPointF start, QPointF end)
{
    // Builds a whole new shape for each move; the last one built is the one committed, so the
    // result matches the preview.
    _preview = _builder(_kind, start, end);
}

void MarkupShapeLayer::spanEnded()
{
    // Empties the preview before the commit, so a repaint during the commit no longer draws it.
    const auto shape = std::exchange(_preview, nullptr);
    if (!shape) {
        return;
    }
    const double w = shape->rect.width();
    const double h = shape->rect.height() / aspect();
    if (w * w + h * h >= 0.0001) {
        _commit(shape);
    }
}

void MarkupShapeLayer::spanCancelled()
{
    _preview.reset();
}

// Eraser.

MarkupEraserLayer::MarkupEraserLayer(MarkupSession* session, int page, double aspect, double radius,
                                     MarkupLiveState* live, QWidget* parent)
    : MarkupLayer(aspect, parent), _session(session), _page(page), _radius(radius), _live(live)
{
}

// Marks the ink strokes the eraser passes over between the last point and p. Nothing leaves the
// session here; the ids gather in the live state until end deletes or releases them.
void MarkupEraserLayer::touch(QPointF p)
{
    if (!_session || !_live) {
        return;
    }
    const QPointF prev = _last.value_or(p);
    const double dx = p.x() - prev.x();
    const double dy = (p.y() - prev.y()) / aspect();
    const double d = std::sqrt(dx * dx + dy * dy);
    // Fast moves leave gaps between events, so the path is tested at steps of at most half the
    // radius: radius 0.02 and distance 0.095 give 9.5, so 10 steps. The first touch has distance 0
    // and still gets one test. Beyond 200 steps the spacing grows instead.
    const int n = std::clamp(int(std::ceil(d / (_radius / 2))), 1, 200);
    QSet<QString> set = _live->erasing();
    const qsizetype before = set.size();
    const QList<MarkupObjectPtr> objects = _session->onPage(_page);
    // Starts at 1 because the previous touch already tested prev.
    for (int i = 1; i <= n; ++i) {
        const QPointF at = prev + (p - prev) * (double(i) / n);
        for (const MarkupObjectPtr& o : objects) {
            // Just ink can be erased; shapes, text and other objects are passed over.
            const auto* ink = o->as<InkMarkup>();
            if (ink && !set.contains(o->id) && eraserTouches(*ink, at, _radius, aspect())) {
                set.insert(o->id);
            }
        }
    }
    if (set.size() != before) {
        _live->setErasing(set);
    }
    _cursor = p;
    _last = p;
    update();
}

void MarkupEraserLayer::end(bool commit)
{
    QStringList ids;
    if (_live) {
        // The ids are copied out first, since the next line empties the set they come from.
        ids = QStringList(_live->erasing().cbegin(), _live->erasing().cend());
        _live->setErasing({});
    }
    if (commit && !ids.isEmpty() && _session) {
        // All strokes of one pass go in a single call.
        _session->deleteAll(ids);
    }
    _cursor.reset();
    _last.reset();
    update();
}

void MarkupEraserLayer::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Another button gives up the pass: the marked strokes are released and stay in the
        // session.
        end(false);
        return;
    }
    // Without this the new pass would also erase along the line from an earlier point.
    _last.reset();
    touch(fractionOf(event->position()));
}

void MarkupEraserLayer::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        touch(fractionOf(event->position()));
    }
}

void MarkupEraserLayer::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        end(true);
    }
}

void MarkupEraserLayer::paintEvent(QPaintEvent*)
{
    if (!_cursor) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The radius is a fraction of the page width, so the width scales it in both directions: 0.02
    // on a page 600 pixels wide draws 12 pixels.
    const double r = _radius * width();
    p.setBrush(QColor(255, 255, 255, 102));
    p.setPen(QPen(layerPrimary(this), 2));
    p.drawEllipse(QPointF(_cursor->x() * width(), _cursor->y() * height()), r, r);
}

// Links.

MarkupLinkLayer::MarkupLinkLayer(double aspect, std::function<void(MarkupRect)> onRect,
                                 std::function<void(QPointF)> onTap, QWidget* parent)
    : MarkupSpanLayer(aspect, parent), _onRect(std::move(onRect)), _onTap(std::move(onTap))
{
}

void MarkupLinkLayer::paintEvent(QPaintEvent*)
{
    if (!_rect) {
        return;
    }
    QPainter p(this);
    QColor fill = layerPrimary(this);
    fill.setAlpha(48);
    p.setBrush(fill);
    p.setPen(QPen(layerPrimary(this), 2));
    p.drawRect(pixelsOf(*_rect, size()));
}

void MarkupLinkLayer::spanMoved(QPointF start, QPointF end)
{
    _rect = spanOf(start, end);
}

void MarkupLinkLayer::spanEnded()
{
    const auto rect = std::exchange(_rect, std::nullopt);
    // Smaller boxes are dropped without a callback. On a page of 600 by 850 pixels the least size
    // is 18 by 10.2 pixels.
    if (rect && rect->width() >= 0.03 && rect->height() >= 0.012) {
        _onRect(*rect);
    }
}

void MarkupLinkLayer::spanCancelled()
{
    _rect.reset();
}

void MarkupLinkLayer::tapped(QPointF, QPointF fraction)
{
    _onTap(fraction);
}

MarkupTapSurface::MarkupTapSurface(double aspect, std::function<void(QPointF)> onTap, QWidget* parent)
    : MarkupLayer(aspect, parent), _onTap(std::move(onTap))
{
}

// A press that moves past the drag slop has become a drag and does not arrive here.
void MarkupTapSurface::tapped(QPointF, QPointF fraction)
{
    _onTap(fraction);
}

// Select.

MarkupSelectLayer::MarkupSelectLayer(MarkupSession* session, int page, double aspect,
                                     std::optional<QString> selectedId, MarkupLiveState* live,
                                     std::optional<TableCellRef> selectedCell, MarkupSelectCallbacks callbacks,
                                     QWidget* parent)
    : MarkupLayer(aspect, parent)
    , _session(session)
    , _page(page)
    , _selectedId(std::move(selectedId))
    , _live(live)
    , _selectedCell(selectedCell)
    , _callbacks(std::move(callbacks))
{
    if (_live) {
        // The outline and handles follow the preview, so they are redrawn whenever it changes.
        connect(_live, &MarkupLiveState::previewChanged, this, qOverload<>(&QWidget::update));
    }
}

MarkupObjectPtr MarkupSelectLayer::selected() const
{
    if (!_selectedId || !_session) {
        return nullptr;
    }
    // During a drag the preview stands before the session's object, which stays unchanged until
    // the release.
    if (_live && _live->preview() && _live->preview()->id == *_selectedId) {
        return _live->preview();
    }
    return _session->byId(*_selectedId);
}

// Picks the handle nearest to the pointer within handleReach. Distances are in pixels, so the
// reach feels the same at any page size; at equal distance the later handle wins.
std::optional<MarkupHandle> MarkupSelectLayer::handleAt(const MarkupObject& object, QPointF pixel) const
{
    std::optional<MarkupHandle> best;
    double bestDistance = handleReach;
    for (MarkupHandle h : handlesFor(object)) {
        const QPointF at = handlePosition(object, h, aspect());
        const QPointF px(at.x() * width(), at.y() * height());
        const double d = std::hypot(px.x() - pixel.x(), px.y() - pixel.y());
        if (d <= bestDistance) {
            best = h;
            bestDistance = d;
        }
    }
    return best;
}

MarkupRect MarkupSelectLayer::clamped(const MarkupRect& rect, QPointF offset)
{
    // Shares the rule of nudge and paste, so a drag stops at the same page edges.
    return AnnotateState::moved(rect, offset);
}

// Decides once what the drag will change: a handle first, then an inner border of a table, then
// the object's body. Handles come first because they lie on or near the other two. If none is hit,
// _subject stays empty and the following moves do nothing.
void MarkupSelectLayer::dragStarted(QPointF pixel, QPointF point)
{
    const MarkupObjectPtr object = selected();
    if (!object) {
        return;
    }
    _handle = handleAt(*object, pixel);
    if (!_handle) {
        if (const auto* table = object->as<TableMarkup>()) {
            // borderReach is in pixels and is turned into a fraction of the page width here.
            _border = TableMarkupLayout::borderAt(*table, point, aspect(), double(borderReach) / std::max(1, width()));
        }
        if (!_border) {
            const auto* image = object->as<ImageMarkup>();
            const bool on = image ? imageHits(*image, point, aspect(), 0.02) : object->rect.widened(0.02).contains(point);
            if (!on) {
                return;
            }
            // Remembers where the body was gripped, so the object moves with the pointer instead
            // of jumping to it.
            _grab = point;
        }
    }
    _subject = object;
}

void MarkupSelectLayer::dragMoved(QPointF p)
{
    if (!_subject || !_live) {
        return;
    }
    // Each move is worked out from the object as it was when the drag began, never from the last
    // preview, so rounding and clamping do not add up.
    const MarkupObject& s = *_subject;
    MarkupObjectPtr next;
    if (const auto* table = s.as<TableMarkup>(); table && _border) {
        const auto dragged = _border->column ? dragColumnBorder(*table, _border->index, p.x())
                                             : dragRowBorder(*table, _border->index, p.y(), aspect());
        // The table is fitted before it becomes the preview, because dragEnded stores the preview
        // as it is.
        next = TableMarkupLayout::fitted(*dragged, aspect());
    } else if (_handle) {
        if (const auto* t = s.as<TableMarkup>()) {
            next = TableMarkupLayout::fitted(*dragTableHandle(*t, *_handle, p), aspect());
        } else if (const auto* text = s.as<TextMarkup>()) {
            next = TextMarkupLayout::fitted(*dragTextHandle(*text, *_handle, p), aspect());
        } else if (const auto* image = s.as<ImageMarkup>()) {
            next = *_handle == MarkupHandle::rotate
                       ? MarkupObjectPtr(image->copyWith(std::nullopt, rotationFor(*image, p, aspect())))
                       : MarkupObjectPtr(resizeImage(*image, *_handle, p, aspect()));
        } else if (const auto* shape = s.as<ShapeMarkup>()) {
            next = dragHandle(*shape, *_handle, p);
        } else if (s.as<LinkMarkup>()) {
            next = s.withRect(dragRectHandle(s.rect, *_handle, p));
        }
    } else {
        // Gripped at x 0.40 with the pointer now at 0.55, a box whose left is 0.30 goes to 0.45.
        next = s.withRect(clamped(s.rect, p - _grab));
    }
    if (next) {
        _live->setPreview(next);
    }
}

void MarkupSelectLayer::dragEnded()
{
    // Must be read before clearDrag, which empties the preview. A drag that gripped nothing gives
    // null here and leaves the session alone.
    const MarkupObjectPtr changed = _subject && _live ? _live->preview() : nullptr;
    clearDrag();
    if (changed && _session) {
        // The one session change of the whole drag.
        _session->replace(changed);
    }
}

void MarkupSelectLayer::dragCancelled()
{
    clearDrag();
}

void MarkupSelectLayer::clearDrag()
{
    _subject.reset();
    _handle.reset();
    _border.reset();
    if (_live) {
        // With the preview gone, selected returns the session's object again, so a cancelled drag
        // shows the old position.
        _live->setPreview(nullptr);
    }
}

// Sorts a tap into editing text or a link, choosing a table cell, or selecting. The first tap on a
// text or link selects it and a quick second one on the same object opens it.
void MarkupSelectLayer::tapped(QPointF pixel, QPointF point)
{
    if (!_session) {
        return;
    }
    if (const MarkupObjectPtr current = selected(); current && current->kind() == MarkupKind::image) {
        // A tap on the rotate handle is ignored; going on to the hit test could select something
        // else or drop the selection.
        if (handleAt(*current, pixel) == MarkupHandle::rotate) {
            return;
        }
    }
    const MarkupObjectPtr hit = _session->hitTest(_page, point, aspect());
    const qint64 now = layerNowMicros();
    // Both taps must hit the same object, so quick taps on two neighbours just select one after
    // the other.
    const bool doubleTap = hit && _lastTapId == hit->id && now - _lastTapMicros < doubleTapMicros;
    _lastTapId = hit ? std::optional<QString>(hit->id) : std::nullopt;
    _lastTapMicros = now;
    if (doubleTap) {
        if (const auto* text = hit->as<TextMarkup>()) {
            _callbacks.onEditText(std::static_pointer_cast<const TextMarkup>(hit));
            Q_UNUSED(text)
            return;
        }
        if (hit->as<LinkMarkup>()) {
            _callbacks.onEditLink(std::static_pointer_cast<const LinkMarkup>(hit));
            return;
        }
    }
    if (const auto* table = hit ? hit->as<TableMarkup>() : nullptr) {
        if (const auto cell = TableMarkupLayout::cellAt(*table, point, aspect())) {
            // Tables have no double tap of their own; each tap on a cell reports that cell.
            _callbacks.onCellTap(std::static_pointer_cast<const TableMarkup>(hit), cell->row, cell->column);
            return;
        }
    }
    // A tap on empty page passes no id, which clears the selection.
    _callbacks.onSelect(hit ? std::optional<QString>(hit->id) : std::nullopt);
}

void MarkupSelectLayer::paintEvent(QPaintEvent*)
{
    const MarkupObjectPtr object = selected();
    if (!object) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = layerPrimary(this);
    const QSizeF s = size();
    const auto* shape = object->as<ShapeMarkup>();
    // Lines and arrows get handles but no frame.
    const bool lineLike = shape && (shape->shapeKind == ShapeKind::line || shape->shapeKind == ShapeKind::arrow);
    if (!lineLike) {
        const QRectF r = pixelsOf(object->rect, s);
        p.save();
        p.translate(r.center());
        // The rotation is in radians and QPainter takes degrees. Turning about the centre, inside
        // save and restore, leaves the cell and handle drawing below in plain page pixels.
        p.rotate(object->rotation * 180 / M_PI);
        p.setPen(QPen(primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(-r.width() / 2, -r.height() / 2, r.width(), r.height()));
        p.restore();
    }
    if (const auto* table = object->as<TableMarkup>()) {
        const QList<double> cols = TableMarkupLayout::columnEdgesOnPage(*table);
        const QList<double> rows = TableMarkupLayout::rowEdgesOnPage(*table, aspect());
        // The table may have fewer rows or columns than when the cell was chosen, and reading past
        // the edge lists is not allowed.
        if (_selectedCell && _selectedCell->row < table->rows() && _selectedCell->column < table->columns()) {
            const MarkupRect cell{cols.at(_selectedCell->column), rows.at(_selectedCell->row),
                                  cols.at(_selectedCell->column + 1), rows.at(_selectedCell->row + 1)};
            QColor fill = primary;
            fill.setAlpha(0x22);
            p.setBrush(fill);
            p.setPen(QPen(primary, 2));
            p.drawRect(pixelsOf(cell, s));
        }
        p.setBrush(primary);
        p.setPen(QPen(Qt::white, 1));
        // Grips go on inner borders only: three columns have four edges, and edges 1 and 2 get
        // one.
        for (int i = 1; i + 1 < cols.size(); ++i) {
            p.drawRoundedRect(QRectF(cols.at(i) * s.width() - 9, table->rect.top * s.height() - 3, 18, 6), 3, 3);
        }
        for (int i = 1; i + 1 < rows.size(); ++i) {
            p.drawRoundedRect(QRectF(table->rect.left * s.width() - 3, rows.at(i) * s.height() - 9, 6, 18), 3, 3);
        }
    }
    for (MarkupHandle h : handlesFor(*object)) {
        // Uses the same positions as handleAt, so the circles lie where a press finds them.
        const QPointF at = handlePosition(*object, h, aspect());
        p.setBrush(h == MarkupHandle::rotate ? primary : QColor(Qt::white));
        p.setPen(QPen(primary, 2));
        p.drawEllipse(QPointF(at.x() * s.width(), at.y() * s.height()), 6, 6);
    }
}

} // namespace orvel
