/*
 * Shows a document's laid-out pages as a scrolling column of sheets and turns mouse gestures and
 * drops on them into edits. A sheet decides on press what was hit; past a small movement, a block
 * move or resize goes to the canvas as start, updates and end, because the pointer may cross onto
 * another sheet. During such a drag only a ghost outline moves and the controller gets the result
 * on release, while stamp drags go to the controller step by step. Boxes and ghosts are in page
 * units, the canvas scale turns them into widget pixels, and positions go to the controller mostly
 * as fractions of the page. When the controller reports a change or the pane is resized, sync()
 * finds the scale again and adds, drops and resizes sheets.
 */
#include "screens/create/create_canvas.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/label_text.h"
#include "ui/kit/notice.h"
#include "ui/theme/theme_scope.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// In widget pixels, not page units, so the frame around a selected stamp keeps its distance at
// every zoom.
constexpr double canvasStampMargin = 14;
// Pairs of dx, dy, where -1 is left or top, 0 the middle and 1 right or bottom. They run clockwise
// from the top left corner, and a press takes the first handle it hits, so on a tiny block with
// overlapping handles the earlier one wins.
constexpr int canvasHandleOrder[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};

// The column of sheets; it paints each sheet's shadow behind it.
class CreatePagesColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OrvelThemeContext::colors(this).well);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The sheets are direct children of the column, so their geometry is already in the
        // coordinates painted here.
        for (const CreatePageView* page : findChildren<CreatePageView*>()) {
            const QRectF r = QRectF(page->geometry()).translated(0, 3);
            // A soft shadow: a few widening rings of falling opacity.
            for (int i = 6; i >= 1; --i) {
                // All six fills have the same faint alpha and overlap: within a pixel of the edge
                // all six add up, six pixels out only the widest is left. The sheets cover the
                // middle.
                painter.setBrush(QColor(0, 0, 0, 8));
                painter.drawRoundedRect(r.adjusted(-i, -i, i, i), i, i);
            }
        }
    }
};

QSizeF drawingSize(const TemplatePageDrawing& drawing) { return {drawing.width, drawing.height}; }

// Equal signs mean the top left or bottom right corner, which share the falling diagonal: (-1, -1)
// and (1, 1) give SizeFDiag, while (1, -1) gives SizeBDiag.
Qt::CursorShape handleCursor(int dx, int dy)
{
    if (dx == 0) {
        return Qt::SizeVerCursor;
    }
    if (dy == 0) {
        return Qt::SizeHorCursor;
    }
    return dx == dy ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
}

} // namespace

// ---- the sheet ----

CreatePageView::CreatePageView(CreateCanvas* canvas, int index, QWidget* parent)
    : SignDropArea(parent), _canvas(canvas), _index(index)
{
    setObjectName(QStringLiteral("create-page-%1").arg(index));
    setAccessibleName(QString::number(index + 1));
    // Without tracking, move events come only while a button is held, and the hover cursor would
    // not change.
    setMouseTracking(true);
    // Holds because paintEvent first fills the whole sheet with white; a paint path that left
    // pixels out would show stale content.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(this, &SignDropArea::dropped, this, [this](const SignDragItem& item, QPointF at) {
        const double s = _canvas->scale();
        const QSizeF size = _canvas->pageSize(_index);
        // The drop point comes in widget pixels and leaves as a fraction of the page: x = 150 on a
        // page 600 units wide at scale 0.5 is 150 / 300 = 0.5.
        _canvas->dropped(_index, QPointF(at.x() / (size.width() * s), at.y() / (size.height() * s)), item);
    });
}

void CreatePageView::pictureChanged() { update(); }

// A stamp whose page no longer exists is shown on the last sheet: with three pages, a stamp of
// page 5 gives min(5, 2) = 2. The document itself is not changed. The order is that of the
// document.
QList<CreateStamp> CreatePageView::stamps() const
{
    QList<CreateStamp> here;
    const CreateEditorController* controller = _canvas->controller();
    const int last = std::max(0, _canvas->pageCount() - 1);
    for (const CreateStamp& stamp : controller->document().stamps) {
        if (std::min(stamp.page, last) == _index) {
            here.append(stamp);
        }
    }
    return here;
}

// Searches only this sheet's stamps, so the frame and knobs appear on the one sheet that shows the
// selected stamp, and an id that matches no stamp gives nothing.
std::optional<CreateStamp> CreatePageView::selectedStamp() const
{
    const auto& id = _canvas->controller()->selectedStampId();
    if (!id) {
        return std::nullopt;
    }
    for (const CreateStamp& stamp : stamps()) {
        if (stamp.id == *id) {
            return stamp;
        }
    }
    return std::nullopt;
}

// The result is in widget pixels. Width is a fraction of the page width and height follows from
// the aspect: on a 600 unit page, width 0.25 and aspect 3 give 150 by 50. The place is then held
// inside the page, so x = 0.9 becomes 450 instead of 540.
QRectF CreatePageView::stampRect(const CreateStamp& stamp) const
{
    const double s = _canvas->scale();
    const QSizeF size = _canvas->pageSize(_index);
    const double W = size.width();
    const double H = size.height();
    const double w = stamp.width * W;
    const double h = w / stamp.aspect;
    // The inner max pins a stamp wider than the page to the left edge and keeps the clamp's upper
    // bound from falling below its lower one.
    const double x = std::clamp(stamp.x * W, 0.0, std::max(0.0, W - w));
    const double y = std::clamp(stamp.y * H, 0.0, std::max(0.0, H - h));
    return QRectF(x * s, y * s, w * s, h * s);
}

// Walks backwards because stamps are painted in list order, so the last hit is the one seen on
// top. `grow` widens each stamp by that many widget pixels.
std::optional<CreateStamp> CreatePageView::stampAt(QPointF position, double grow) const
{
    const QList<CreateStamp> here = stamps();
    for (auto it = here.crbegin(); it != here.crend(); ++it) {
        if (stampRect(*it).adjusted(-grow, -grow, grow, grow).contains(position)) {
            return *it;
        }
    }
    return std::nullopt;
}

std::optional<QRectF> CreatePageView::selectedStampBox() const
{
    const auto stamp = selectedStamp();
    if (!stamp) {
        return std::nullopt;
    }
    return stampRect(*stamp).adjusted(-canvasStampMargin, -canvasStampMargin, canvasStampMargin, canvasStampMargin);
}

std::optional<QPointF> CreatePageView::stampResizeKnob() const
{
    const auto box = selectedStampBox();
    // The frame lies 14 pixels outside the stamp and the knob 12 back inside it, so the knob's
    // centre ends up 2 pixels beyond the stamp's corner. The delete knob does the same at the top
    // right.
    return box ? std::optional(box->bottomRight() - QPointF(12, 12)) : std::nullopt;
}

std::optional<QPointF> CreatePageView::stampDeleteKnob() const
{
    const auto box = selectedStampBox();
    return box ? std::optional(QPointF(box->right() - 12, box->top() + 12)) : std::nullopt;
}

bool CreatePageView::overBlock(QPointF position) const
{
    const auto& layout = _canvas->controller()->layout();
    if (!layout) {
        return false;
    }
    // Block boxes are in page units, so the pointer is scaled back first. The slack of 2 units
    // below is also used by bodyStart(); if they differ, a press could be taken for a block drag
    // that the canvas then refuses.
    const QPointF p = position / _canvas->scale();
    for (const CreateBlockBox& box : layout->boxes) {
        if (box.page == _index && box.rect.adjusted(-2, -2, 2, 2).contains(p)) {
            return true;
        }
    }
    return false;
}

// The margin around a stamp belongs to the stamp: a press there starts no block drag, even with a
// block underneath.
bool CreatePageView::canStartDrag(QPointF position) const
{
    if (stampAt(position, canvasStampMargin)) {
        return false;
    }
    return overBlock(position);
}

// Gives the centre in widget pixels, or nothing where the handle does not apply: page breaks have
// none, and dividers only the two at the sides.
std::optional<QPointF> CreatePageView::handleCentre(int dx, int dy) const
{
    const CreateEditorController* controller = _canvas->controller();
    const auto selected = controller->selected();
    if (!selected || selected->is<PageBreakBlock>() || !controller->layout()) {
        return std::nullopt;
    }
    if (selected->is<DividerBlock>() && dy != 0) {
        return std::nullopt;
    }
    const QList<CreateBlockBox> boxes = controller->layout()->boxesOf(selected->id);
    // A block split over pages has its handles only on the sheet of its first box, which is also
    // the box a resize starts from.
    if (boxes.isEmpty() || boxes.first().page != _index) {
        return std::nullopt;
    }
    const QRectF r = boxes.first().rect;
    // (dx + 1) / 2 maps -1, 0, 1 to 0, a half and 1 of the width: left 100, width 200 and dx = 0
    // give 200, the middle.
    return QPointF(r.left() + r.width() * (dx + 1) / 2, r.top() + r.height() * (dy + 1) / 2) * _canvas->scale();
}

void CreatePageView::paintEvent(QPaintEvent* event)
{
    const CreateEditorController* controller = _canvas->controller();
    const double s = _canvas->scale();
    const OrvelColors& colors = OrvelThemeContext::colors(this);
    const QColor accent = colors.accent;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const auto& layout = controller->layout();
    if (layout && _index < layout->pages.size()) {
        // The page is painted once per layout and zoom; a drag frame only
        // draws that picture and the marks over it.
        const double dpr = devicePixelRatioF();
        // These values decide what the picture looks like. Anything else that should alter it must
        // raise the layout revision, or the old pixmap stays on screen.
        if (_cache.isNull() || _cachedRevision != controller->layoutRevision() || _cachedScale != s ||
            _cache.devicePixelRatio() != dpr) {
            _cache = QPixmap((QSizeF(size()) * dpr).toSize());
            // The pixmap is sized in device pixels; with the ratio set, the drawing below can
            // still use widget pixels, and text stays sharp on dense screens.
            _cache.setDevicePixelRatio(dpr);
            _cache.fill(Qt::white);
            QPainter page(&_cache);
            page.setRenderHint(QPainter::Antialiasing);
            page.setRenderHint(QPainter::TextAntialiasing);
            page.setRenderHint(QPainter::SmoothPixmapTransform);
            page.scale(s, s);
            layout->pages[_index].picture.play(&page);
            page.end();
            _cachedRevision = controller->layoutRevision();
            _cachedScale = s;
        }
        // Copies just the exposed part. The target is in widget pixels but the source in device
        // pixels, so at a ratio of 2 the area at (10, 20) is read from (20, 40) at twice the size.
        painter.drawPixmap(event->rect(), _cache,
                           QRectF(QPointF(event->rect().topLeft()) * dpr, QSizeF(event->rect().size()) * dpr));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const auto selected = controller->selected();
    if (selected && layout) {
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        // A block may have several boxes; each sheet outlines those that fall on it.
        for (const CreateBlockBox& box : layout->boxesOf(selected->id)) {
            if (box.page == _index) {
                const QRectF r(box.rect.topLeft() * s, box.rect.size() * s);
                painter.drawRoundedRect(r.adjusted(-3, -3, 3, 3), 3, 3);
            }
        }
    }
    if (const auto& ghost = _canvas->ghost(); ghost && ghost->page == _index) {
        QColor fill = accent;
        fill.setAlphaF(0.12);
        painter.setBrush(fill);
        painter.setPen(QPen(accent, 1.5));
        painter.drawRect(QRectF(ghost->rect.topLeft() * s, ghost->rect.size() * s));
    }
    for (const CreateStamp& stamp : stamps()) {
        const bool chosen = controller->selectedStampId() == stamp.id;
        QColor line = accent;
        if (!chosen) {
            line.setAlphaF(0.35);
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(line, chosen ? 2 : 1));
        painter.drawRect(stampRect(stamp));
    }
    for (const auto& knob : {std::pair{stampResizeKnob(), accent}, std::pair{stampDeleteKnob(), colors.danger}}) {
        if (knob.first) {
            painter.setPen(QPen(Qt::white, 2));
            painter.setBrush(knob.second);
            painter.drawEllipse(*knob.first, 12, 12);
            // The colour passed with each knob also picks its icon.
            paintKitIcon(painter, knob.second == accent ? KitIcon::zoomIn : KitIcon::close,
                         QRectF(*knob.first - QPointF(6.5, 6.5), QSizeF(13, 13)), Qt::white);
        }
    }
    if (!_canvas->dragging() || _canvas->ghost()) {
        for (const auto& [dx, dy] : canvasHandleOrder) {
            if (const auto centre = handleCentre(dx, dy)) {
                painter.setPen(QPen(accent, 2));
                painter.setBrush(Qt::white);
                painter.drawRoundedRect(QRectF(*centre - QPointF(5, 5), QSizeF(10, 10)), 2, 2);
            }
        }
    }
    if (_index == 0 && controller->document().blocks.isEmpty()) {
        painter.setPen(QColor(0x8A, 0x8D, 0x93));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, l10nOf(this).createEmptyPage());
    }
    SignDropArea::paintEvent(event);
}

bool CreatePageView::event(QEvent* event)
{
    // The knobs are painted, not widgets: the delete knob's tooltip is given here.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto knob = stampDeleteKnob();
        // The same radius as the painted circle, so the tooltip matches what is seen.
        if (knob && QLineF(*knob, help->pos()).length() <= 12) {
            QToolTip::showText(help->globalPos(), kit::plainToolTip(l10nOf(this).signRemoveStamp()), this);
        } else {
            QToolTip::hideText();
            // An ignored tooltip event can go on to the parent widget, which may have a tip of its
            // own.
            event->ignore();
        }
        return true;
    }
    return SignDropArea::event(event);
}

// Only records what was hit; apart from selecting a stamp, nothing is edited until the pointer
// moves or is released. The order of the tests is the priority: knobs lie over stamps and handles
// over blocks, so the smaller target on top has to be asked first.
void CreatePageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        SignDropArea::mousePressEvent(event);
        return;
    }
    event->accept();
    setFocus(Qt::MouseFocusReason);
    const QPointF at = event->position();
    _pressAt = at;
    // Drags are measured in global positions, since the pointer may leave this sheet and the sheet
    // itself may shift under it.
    _pressGlobal = event->globalPosition();
    _lastGlobal = _pressGlobal;
    _dragging = false;
    _press = Press::none;
    const auto near = [&](std::optional<QPointF> centre) { return centre && QRectF(*centre - QPointF(12, 12), QSizeF(24, 24)).contains(at); };
    if (near(stampDeleteKnob())) {
        _press = Press::stampDelete;
        return;
    }
    if (near(stampResizeKnob())) {
        _press = Press::stampResize;
        // The resize knob exists only while a stamp is selected on this sheet, so the id is
        // present here.
        _stampId = *_canvas->controller()->selectedStampId();
        return;
    }
    for (const auto& [dx, dy] : canvasHandleOrder) {
        const auto centre = handleCentre(dx, dy);
        // The hit area is 18 pixels wide around a painted handle of 10, which makes it easier to
        // grab. The hover test below uses the same size.
        if (centre && QRectF(*centre - QPointF(9, 9), QSizeF(18, 18)).contains(at)) {
            _press = Press::handle;
            _handleDx = dx;
            _handleDy = dy;
            return;
        }
    }
    if (const auto stamp = stampAt(at, 0)) {
        _press = Press::stamp;
        _stampId = stamp->id;
        _canvas->controller()->selectStamp(stamp->id);
        return;
    }
    // A press on empty paper stays Press::none, and its release still reaches selectAt().
    _press = canStartDrag(at) ? Press::block : Press::none;
}

void CreatePageView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF global = event->globalPosition();
    if (!(event->buttons() & Qt::LeftButton) || _press == Press::none) {
        if (!(event->buttons() & Qt::LeftButton)) {
            Qt::CursorShape shape = overBlock(event->position()) ? Qt::SizeAllCursor : Qt::ArrowCursor;
            for (const auto& [dx, dy] : canvasHandleOrder) {
                const auto centre = handleCentre(dx, dy);
                if (centre && QRectF(*centre - QPointF(9, 9), QSizeF(18, 18)).contains(event->position())) {
                    shape = handleCursor(dx, dy);
                }
            }
            if (cursor().shape() != shape) {
                setCursor(shape);
            }
        }
        return;
    }
    event->accept();
    if (!_dragging) {
        // Up to 2 pixels of movement still counts as a click, so a slightly shaky hand selects
        // instead of moving.
        if (QLineF(_pressGlobal, global).length() <= 2) {
            return;
        }
        _dragging = true;
        switch (_press) {
        case Press::block:
            if (!_canvas->bodyStart(_index, _pressGlobal)) {
                // A refused start leaves _dragging set: the rest of the gesture does nothing, and
                // the release does not turn into a click.
                _press = Press::none;
                return;
            }
            break;
        case Press::handle: {
            const auto& layout = _canvas->controller()->layout();
            const auto selected = _canvas->controller()->selected();
            if (!layout || !selected || layout->boxesOf(selected->id).isEmpty() ||
                !_canvas->resizeStart(layout->boxesOf(selected->id).first(), _handleDx, _handleDy, _pressGlobal)) {
                _press = Press::none;
                return;
            }
            break;
        }
        default: break;
        }
    }
    const QSizeF size = _canvas->pageSize(_index);
    const double s = _canvas->scale();
    // The step since the last event. The first one reaches back to the press, because _lastGlobal
    // is not touched below the threshold, so no movement is lost.
    const QPointF delta = global - _lastGlobal;
    _lastGlobal = global;
    switch (_press) {
    case Press::block: _canvas->bodyUpdate(global); break;
    case Press::handle: _canvas->resizeUpdate(global); break;
    case Press::stamp:
        // Stamps take steps as fractions of the page: 30 pixels on a page 600 units wide at scale
        // 0.5 are 30 / 300 = 0.1.
        _canvas->controller()->moveStamp(_stampId, delta.x() / (size.width() * s), delta.y() / (size.height() * s));
        break;
    case Press::stampResize: _canvas->controller()->resizeStamp(_stampId, delta.x() / (size.width() * s)); break;
    default: break;
    }
}

void CreatePageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        SignDropArea::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Cleared before the controller is called, so a change it triggers finds no gesture still open
    // on this sheet.
    const Press press = std::exchange(_press, Press::none);
    if (_dragging) {
        _dragging = false;
        if (press == Press::block) {
            _canvas->bodyEnd();
        } else if (press == Press::handle) {
            _canvas->resizeEnd();
        }
        // A gesture that became a drag never counts as a click: pressing the delete knob and
        // pulling away leaves the stamp in place.
        return;
    }
    switch (press) {
    case Press::stampDelete:
        if (const auto& id = _canvas->controller()->selectedStampId()) {
            _canvas->controller()->deleteStamp(*id);
        }
        break;
    case Press::stamp:
    // The stamp was already selected, on press or before it, so a plain click has nothing left to
    // do.
    case Press::stampResize: break;
    // Also covers a click on a block or a handle, which ends as a selection at that point, given
    // in page units.
    default: _canvas->controller()->selectAt(_index, event->position() / _canvas->scale()); break;
    }
}

void CreatePageView::leaveEvent(QEvent* event)
{
    SignDropArea::leaveEvent(event);
    // During a drag the pointer often leaves the sheet, and the drag's cursor should stay.
    if (!_dragging && cursor().shape() != Qt::ArrowCursor) {
        setCursor(Qt::ArrowCursor);
    }
}

// ---- the canvas ----

CreateCanvas::CreateCanvas(CreateEditorController* controller, DropAction onDrop, QWidget* parent)
    : QScrollArea(parent), _controller(controller), _onDrop(std::move(onDrop))
{
    setObjectName(QStringLiteral("create-pages"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _column = new CreatePagesColumn;
    _column->setObjectName(QStringLiteral("create-canvas-column"));
    auto* v = kit::column(_column, {8, 16, 8, 16}, 16);
    _notice = new Notice(l10nOf(this).createTooManyPages(), true, KitIcon::warning);
    _notice->setObjectName(QStringLiteral("create-too-many-pages"));
    v->addWidget(_notice);
    _pagesBox = new QVBoxLayout;
    _pagesBox->setSpacing(16);
    v->addLayout(_pagesBox);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch();
    _addPage = new QPushButton(kit::asWritten(l10nOf(this).createAddPage()));
    _addPage->setObjectName(QStringLiteral("create-add-page"));
    connect(_addPage, &QPushButton::clicked, this, [this] {
        if (_controller) {
            _controller->addPage();
        }
    });
    actions->addWidget(_addPage);
    _removePage = new QPushButton(kit::asWritten(l10nOf(this).createRemovePage()));
    _removePage->setObjectName(QStringLiteral("create-remove-page"));
    _removePage->setProperty("orvelButton", QStringLiteral("text"));
    connect(_removePage, &QPushButton::clicked, this, [this] {
        if (_controller) {
            _controller->removeEmptyTrailingPage();
        }
    });
    actions->addWidget(_removePage);
    actions->addStretch();
    v->addLayout(actions);
    v->addStretch();
    setWidget(_column);
    connect(controller, &CreateEditorController::changed, this, [this] { sync(); });
    // Must come last: sync() uses the notice, both buttons and the column made above.
    sync();
}

// The pane less 48 pixels, held between 200 pixels and 1.4 times the page width. For a page of 600
// units, a pane of 648 gives 1, a pane of 1200 stops at 1.4, and a pane of 100 gives 200 / 600.
double CreateCanvas::fittedScale(double paneWidth, double pageWidth)
{
    if (pageWidth <= 0) {
        return 1;
    }
    return std::clamp(paneWidth - 48, 200.0, 1.4 * pageWidth) / pageWidth;
}

CreatePageView* CreateCanvas::pageView(int index) const
{
    return index >= 0 && index < _pages.size() ? _pages[index] : nullptr;
}

// In page units. While nothing is laid out, the paper size from the settings stands in. The index
// is clamped, so one past the end gives the last page's size.
QSizeF CreateCanvas::pageSize(int index) const
{
    const auto& layout = _controller ? _controller->layout() : std::nullopt;
    if (!layout || layout->pages.isEmpty()) {
        const CreatePageSettings& settings = _controller->document().settings;
        return {settings.paperWidth(), settings.paperHeight()};
    }
    return drawingSize(layout->pages[std::clamp<qsizetype>(index, 0, layout->pages.size() - 1)]);
}

void CreateCanvas::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    sync();
}

// Reuses the sheets that remain instead of building them anew, so their cached pictures and a
// press in progress survive a change of the document.
void CreateCanvas::sync()
{
    if (!_controller || _controller->disposed()) {
        return;
    }
    const auto& layout = _controller->layout();
    _notice->setVisible(_controller->layoutError().has_value());
    const int count = layout ? int(layout->pages.size()) : 0;
    // One scale for the whole column, taken from the first page; a page of another width gets a
    // narrower or wider sheet.
    _scale = fittedScale(viewport()->width(), pageSize(0).width());
    while (_pages.size() < count) {
        auto* page = new CreatePageView(this, int(_pages.size()));
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(page);
        row->addStretch();
        _pagesBox->addLayout(row);
        _pages.append(page);
    }
    while (_pages.size() > count) {
        // Later: the sheet may be the one whose release changed the layout.
        CreatePageView* page = _pages.takeLast();
        // Rows and sheets are added in pairs, so the last row belongs to the sheet just taken.
        QLayoutItem* row = _pagesBox->takeAt(_pagesBox->count() - 1);
        page->hide();
        page->deleteLater();
        // Frees the row and its stretches only. The sheet is a child of the column, not of the
        // layout, and goes with deleteLater().
        delete row;
    }
    for (int i = 0; i < count; ++i) {
        _pages[i]->setFixedSize((pageSize(i) * _scale).toSize());
        // Asked for even when the size is the same, since the selection or a stamp may be what
        // changed.
        _pages[i]->update();
    }
    _addPage->setEnabled(!layout || layout->pages.size() < CreateDocument::maxPages);
    _removePage->setVisible(_controller->canRemoveTrailingPage());
    // The shadows are painted by the column, so it must repaint when sheets come, go or change
    // size.
    _column->update();
}

void CreateCanvas::setGhost(std::optional<Ghost> ghost)
{
    const auto repaint = [this](const std::optional<Ghost>& g) {
        if (g) {
            if (CreatePageView* page = pageView(g->page)) {
                const QRectF r(g->rect.topLeft() * _scale, g->rect.size() * _scale);
                // Wider than the ghost itself, so that its outline, which reaches past the
                // rectangle, is refreshed too.
                page->update(r.toAlignedRect().adjusted(-12, -12, 12, 12));
            }
        }
    };
    // The old place is marked before the ghost is replaced and the new one after; without the
    // first call a trail would stay behind, also on a sheet the ghost has left.
    repaint(_ghost);
    _ghost = std::move(ghost);
    repaint(_ghost);
}

// Turns a global pointer position into page units of that sheet. A missing or hidden sheet gives
// the origin.
QPointF CreateCanvas::local(int index, QPointF pointer) const
{
    const CreatePageView* page = pageView(index);
    if (!page || !page->isVisible()) {
        return {};
    }
    // The mapping is done on whole pixels, so the lost fraction is added back: 100.4 is mapped as
    // 100 and the 0.4 follows separately.
    return QPointF(page->mapFromGlobal(pointer.toPoint())) / _scale +
           (pointer - QPointF(pointer.toPoint())) / _scale;
}

// Only the height counts, so a pointer beside a sheet still belongs to it. Between two sheets the
// nearer wins, and at equal distance the upper one, because the comparison is strict. `fallback`
// is returned when no sheet is visible.
int CreateCanvas::pageAt(QPointF pointer, int fallback) const
{
    int best = fallback;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const CreatePageView* page : _pages) {
        if (!page->isVisible()) {
            continue;
        }
        const double top = page->mapToGlobal(QPoint(0, 0)).y();
        const double bottom = top + page->height();
        const double y = pointer.y();
        const double distance = y < top ? top - y : y > bottom ? y - bottom : 0;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = page->index();
        }
    }
    return best;
}

bool CreateCanvas::bodyStart(int page, QPointF pointer)
{
    if (!_controller || !_controller->layout()) {
        return false;
    }
    const QPointF point = local(page, pointer);
    std::optional<CreateBlockBox> chosen;
    const auto& selected = _controller->selectedId();
    for (const CreateBlockBox& box : _controller->layout()->boxes) {
        if (box.page != page || !box.rect.adjusted(-2, -2, 2, 2).contains(point)) {
            continue;
        }
        // Where boxes overlap, the selected block is kept once found; otherwise each later hit
        // replaces the one before, so the last box wins.
        if (!chosen || chosen->id != selected) {
            chosen = box;
        }
    }
    if (!chosen) {
        return false;
    }
    // Starts as true so that a box whose block is not in the document is refused just like a page
    // break.
    bool breakBlock = true;
    for (const CreateBlock& block : _controller->document().blocks) {
        if (block.id == chosen->id) {
            breakBlock = block.is<PageBreakBlock>();
        }
    }
    if (breakBlock) {
        return false;
    }
    _controller->select(chosen->id);
    // The offset from the block's corner to the pointer is kept, so the block does not jump to the
    // pointer when the drag begins.
    _body = BodyDrag{chosen->id, point - chosen->rect.topLeft(), chosen->rect, page, page, chosen->rect};
    setGhost(Ghost{page, chosen->rect});
    return true;
}

void CreateCanvas::bodyUpdate(QPointF pointer)
{
    if (!_body) {
        return;
    }
    const int page = pageAt(pointer, _body->page);
    const QPointF p = local(page, pointer) - _body->grab;
    const QSizeF size = pageSize(page);
    // Cutting the size to the target page keeps the upper bounds below from going negative. On a
    // page 600 wide, a block of 200 can go no further right than 400.
    const double w = std::min(_body->startRect.width(), size.width());
    const double h = std::min(_body->startRect.height(), size.height());
    const double left = std::clamp(p.x(), 0.0, size.width() - w);
    const double top = std::clamp(p.y(), 0.0, size.height() - h);
    _body->page = page;
    _body->rect = QRectF(left, top, w, h);
    setGhost(Ghost{page, _body->rect});
}

void CreateCanvas::bodyEnd()
{
    // Taken out first, so the drag is over before the controller changes the layout and sync()
    // runs.
    const std::optional<BodyDrag> drag = std::exchange(_body, std::nullopt);
    setGhost(std::nullopt);
    if (!drag || !_controller) {
        return;
    }
    // Back within one unit of the start on the same page is no move, and the document is left
    // alone. A change of page counts at any distance.
    if (drag->page == drag->startPage && QLineF(drag->rect.topLeft(), drag->startRect.topLeft()).length() <= 1) {
        return;
    }
    const QSizeF size = pageSize(drag->page);
    _controller->moveBlock(drag->id, drag->page, drag->rect.left() / size.width(), drag->rect.top() / size.height());
}

bool CreateCanvas::resizeStart(const CreateBlockBox& box, int dx, int dy, QPointF pointer)
{
    if (!_controller) {
        return false;
    }
    std::optional<CreateBlock> block;
    for (const CreateBlock& b : _controller->document().blocks) {
        if (b.id == box.id) {
            block = b;
        }
    }
    if (!block) {
        return false;
    }
    const auto frame = _controller->frameFor(box.id);
    // The frame's own height, possibly none, is remembered so that a purely sideways resize can
    // hand it back unchanged.
    _resize = ResizeDrag{box.id, box.page, box.rect, dx, dy, pointer, *block,
                         frame ? frame->height : std::nullopt, box.rect};
    setGhost(Ghost{box.page, box.rect});
    return true;
}

// Works from the starting rectangle and the whole pointer movement, never from the last result, so
// pulling back from a limit returns exactly the way it came.
QRectF CreateCanvas::resized(const ResizeDrag& drag, QPointF delta) const
{
    const QSizeF size = pageSize(drag.page);
    const double W = size.width();
    const double H = size.height();
    // The least width: 5 percent of the page.
    const double m = 0.05 * W;
    double left = drag.startRect.left();
    double top = drag.startRect.top();
    double right = drag.startRect.right();
    double bottom = drag.startRect.bottom();
    if (drag.block.is<PhotoBlock>()) {
        const double width = right - left;
        const double height = bottom - top;
        const double a = width / std::max(height, 1.0);
        // Photos keep their proportions. Side and corner handles follow the horizontal movement,
        // top and bottom the vertical one turned into width: a 200 by 100 photo has a = 2, and 30
        // down at the bottom gives 130 * 2 = 260.
        const double wanted = drag.dx != 0 ? width + drag.dx * delta.x() : (height + drag.dy * delta.y()) * a;
        // The room is counted from the edge that stays put: the right one when pulling left, else
        // the left one. `down` does the same for the height.
        const double across = drag.dx == -1 ? right : W - left;
        const double down = drag.dy == -1 ? bottom : H - top;
        // The photo stays at least 8 units high, which is 8 * a in width.
        const double low = std::max(m, 8 * a);
        const double high = std::max(m, std::min(across, down * a));
        // A very wide photo with hardly any room below keeps the upper bound.
        const double w = std::clamp(wanted, std::min(low, high), high);
        const double h = w / a;
        // Keeps the opposite edge fixed; the middle handles keep the left or top edge and grow to
        // the right or down.
        const double x = drag.dx == -1 ? right - w : left;
        const double y = drag.dy == -1 ? bottom - h : top;
        return QRectF(x, y, w, h);
    }
    const bool chart = drag.block.is<ChartBlock>();
    const double hmin = chart ? 120 : 8;
    const double hmax = chart ? 600 : 2000;
    if (drag.dx == -1) {
        left = std::clamp(left + delta.x(), 0.0, std::max(0.0, right - m));
    } else if (drag.dx == 1) {
        // The inner min matters for a block that starts near the right edge: left + m could lie
        // beyond the page, and the bounds would cross.
        right = std::clamp(right + delta.x(), std::min(left + m, W), W);
    }
    if (drag.dy == -1) {
        top = std::clamp(top + delta.y(), std::max(0.0, bottom - hmax), std::max(0.0, bottom - hmin));
    } else if (drag.dy == 1) {
        // The page end wins over the least height. A chart at top 100 on a page of 800 can reach
        // 700, its limit of 600; one at top 750 ends at 800, although that is less than 120 high.
        bottom = std::clamp(bottom + delta.y(), std::min(top + hmin, H), std::min(H, top + hmax));
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

void CreateCanvas::resizeUpdate(QPointF pointer)
{
    if (!_resize) {
        return;
    }
    _resize->rect = resized(*_resize, (pointer - _resize->startPointer) / _scale);
    setGhost(Ghost{_resize->page, _resize->rect});
}

void CreateCanvas::resizeEnd()
{
    const std::optional<ResizeDrag> drag = std::exchange(_resize, std::nullopt);
    setGhost(std::nullopt);
    if (!drag || !_controller || drag->rect == drag->startRect) {
        return;
    }
    const QSizeF size = pageSize(drag->page);
    // Only a handle that moves the top or bottom sets a height. Otherwise the block keeps what it
    // had, so one without a height of its own does not get one from being widened.
    const std::optional<double> height = drag->dy != 0 ? std::optional<double>(drag->rect.height()) : drag->startHeight;
    // The height is passed in page units, while left, top and width are fractions of the page.
    _controller->placeBlock(drag->id, drag->page, height, drag->rect.left() / size.width(),
                            drag->rect.top() / size.height(), drag->rect.width() / size.width());
}

// Drops the drag without an edit. The sheet may still send updates and an end for it, which then
// find no drag and do nothing.
void CreateCanvas::cancelDrags()
{
    _body.reset();
    _resize.reset();
    setGhost(std::nullopt);
}

void CreateCanvas::dropped(int page, QPointF point, const SignDragItem& item)
{
    if (_onDrop) {
        _onDrop(page, point, item);
    }
}

} // namespace orvel
