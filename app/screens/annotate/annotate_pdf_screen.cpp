/*
 * Runs the screen where a PDF is opened, marked up and saved. use() opens a file as a job,
 * takeOpened() puts its session into _state, and render() draws the page. Tools and layers change
 * the session, whose changed signal leads through changed() to refresh(), which updates strip,
 * navigation, layer and panel; rebuild() remakes the frame around them when its key differs. Such
 * keys decide what is replaced, so widgets in use can stay. Handlers that could replace their own
 * control go through later(), and code after a wait checks self before using the screen.
 */
#include "screens/annotate/annotate_pdf_screen.h"

#include "core/async_tasks.h"
#include "core/operation_error.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "screens/annotate/markup_layers.h"
#include "screens/annotate/markup_option_panels.h"
#include "screens/annotate/markup_page_view.h"
#include "screens/annotate/markup_text_layer.h"
#include "services/markup/markup_image.h"
#include "services/markup/markup_image_geometry.h"
#include "services/markup/markup_text.h"
#include "services/pdf/page_geometry.h"
#include "services/pdf/page_tool_runners.h"
#include "services/platform/picker_service.h"
#include "ui/app_assets.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/done_request.h"
#include "ui/flow/result_panel.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/glyph_button.h"
#include "ui/kit/ink_canvas.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/primary_button.h"
#include "ui/markup/annotate_save.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/refuse_wrong_kind.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// The Changes records are filled by designated initializers, naming only what changes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace orvel {

namespace {

QPushButton* annotateAction(KitIcon icon, const QString& tip, const QString& name, bool enabled)
{
    auto* b = kit::iconButton(icon, tip, name, QSize(40, 36));
    b->setEnabled(enabled);
    return b;
}

// Used for the comparison keys only, so the digits are not padded: 255 gives "ff" and 0 gives "0".
QString hexOf(quint32 v)
{
    return QString::number(v, 16);
}

} // namespace

AnnotatePdfScreen::AnnotatePdfScreen(ToolInput* input, QWidget* parent) : PdfPagesToolState(input, parent)
{
    setObjectName(QStringLiteral("annotatePdfScreen"));
    setFocusPolicy(Qt::StrongFocus);
    // The markup families, when the screen opens before the start loaded them.
    loadAppFonts();
    _live = new MarkupLiveState(this);
    // The cache asks _state for the session on each lookup, so it follows along when takeOpened()
    // brings in another one.
    _images = new MarkupImageCache([this](const QString& name) { return _state.session()->imageFile(name); }, this);
    connect(_state.session().get(), &MarkupSession::changed, this, [this] { changed(); });
}

// Takes things down in order of use: first the layer, which works on the session and _live, then
// the frame, then the widgets kept across frames, and last the image cache they were given.
AnnotatePdfScreen::~AnnotatePdfScreen()
{
    if (_pageView) {
        _pageView->setLayer(nullptr);
    }
    frame().tearDown();
    // Each of these may sit in the frame or directly under the screen. Those already deleted with
    // the frame read as null here, and deleting null does nothing.
    for (QWidget* kept : {_pageArea.data(), _navRow.data(), _panelHost.data(), _stripBelow.data()}) {
        delete kept;
    }
    _images->dispose();
}

// Once a result is shown the marks count as saved, and leaving needs no question.
bool AnnotatePdfScreen::hasUnsavedWork() const
{
    return !result() && _state.annotatedPages() > 0;
}

QCoro::Task<bool> AnnotatePdfScreen::confirmLeave()
{
    return confirmDiscardWork(this);
}

// Passes the screen to act as an argument, so callers need not capture it, and leaves the delay to
// the base class. Controls use this when their own handler could end in their replacement.
void AnnotatePdfScreen::later(std::function<void(AnnotatePdfScreen*)> act)
{
    PdfPagesToolState::later([this, act = std::move(act)] { act(this); });
}

// Null when another kind of layer is up as well as when there is none, so callers can use it to
// ask whether text is being edited.
MarkupTextLayer* AnnotatePdfScreen::textLayer() const
{
    return _pageView ? qobject_cast<MarkupTextLayer*>(_pageView->layer()) : nullptr;
}

MarkupTableLayer* AnnotatePdfScreen::tableLayer() const
{
    return _pageView ? qobject_cast<MarkupTableLayer*>(_pageView->layer()) : nullptr;
}

double AnnotatePdfScreen::pageAspect() const
{
    return _state.pageAspect();
}

int AnnotatePdfScreen::annotatedPages() const
{
    return _state.annotatedPages();
}

// The keys contain no wording, so after a language change they would still match and keep the old
// texts. With _axis empty, resizeEvent() also holds still until rebuild() has set it again.
void AnnotatePdfScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        _frameKey.clear();
        _panelKey.clear();
        _axis.reset();
    }
    PdfPagesToolState::changeEvent(event);
}

// Colours are not part of the frame key, so it is cleared to force a full rebuild.
void AnnotatePdfScreen::restyle()
{
    _frameKey.clear();
    rebuild();
}

void AnnotatePdfScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The strip stands beside the page or below it depending on the axis, so only a resize that
    // changes the axis rebuilds the frame. It is put off because the layout is still being worked
    // on here.
    if (_pageView && _axis && MarkupToolStrip::axisFor(this) != *_axis) {
        later([](AnnotatePdfScreen* s) {
            s->_frameKey.clear();
            s->rebuild();
        });
    }
}

// Opening.

QCoro::Task<void> AnnotatePdfScreen::use(QString file)
{
    QPointer<AnnotatePdfScreen> self(this);
    PdfService* pdf = AppScope::of(this).pdf();
    AnnotateOpenRequest request;
    request.input = file;
    // Captures the service and the request but not the screen, so the job itself never needs the
    // screen to exist.
    std::function<JobTask<AnnotateOpenResult>(JobContext)> start = [pdf, request](JobContext job) {
        return runAnnotateOpen(pdf, request, std::move(job));
    };
    // A file opened by "Try again" after the first attempt failed comes
    // once this open has returned: its page is drawn where it is taken.
    auto returned = std::make_shared<bool>(false);
    // On a first success this runs while returned is still false, and use() draws the page itself
    // after the wait. When a retry succeeds after use() has returned, the flag is true and the
    // drawing starts here, so the page is drawn once either way.
    std::function<void(AnnotateOpenResult)> keep = [self, returned](AnnotateOpenResult opened) {
        self->takeOpened(opened);
        if (*returned) {
            unawaited(self->render(), QStringLiteral("Annotate.render"));
        }
    };
    QCoro::Task<bool> running = busyState().runTaking(std::move(start), std::move(keep));
    const bool opened = co_await std::move(running);
    *returned = true;
    if (opened && self) {
        co_await self->render();
    }
}

// Swaps the document, in a strict order: the layer goes first because it holds a raw pointer to
// the old session, and the page view gets the new session only after the state has taken it over.
void AnnotatePdfScreen::takeOpened(const AnnotateOpenResult& opened)
{
    busyState().edited([&] {
        if (_pageView) {
            _pageView->setLayer(nullptr);
        }
        // Cleared so that refreshLayer() cannot take the removed layer for a current one.
        _layerKey.clear();
        // Must come before adopt(), after which _state.session() is the new session and the old
        // one could no longer be reached to disconnect it.
        disconnect(_state.session().get(), nullptr, this, nullptr);
        _state.adopt(opened.file, opened.base, opened.inspection, opened.session);
        connect(opened.session.get(), &MarkupSession::changed, this, [this] { changed(); });
        // Preview and erasing marks belong to objects of the old session.
        _live->setPreview(nullptr);
        _live->setErasing({});
        if (_pageView) {
            _pageView->setSession(_state.session().get());
        }
    });
    rebuild();
}

QCoro::Task<void> AnnotatePdfScreen::render()
{
    if (!_state.baseFile()) {
        co_return;
    }
    // Numbers the drawing so that only the latest one is shown. If page 3 starts as number 7 and
    // the user moves to page 4, number 8, the answer for page 3 finds 8 instead of 7 and is
    // dropped.
    const int generation = ++_renderGeneration;
    const int page = _state.page();
    _image.reset();
    _imagePage.reset();
    _renderFailed = false;
    if (_pageView) {
        // Takes the old picture away at once, so the new page never shows the content of the one
        // before; false means waiting, not failed.
        _pageView->setImage(std::nullopt, false);
    }
    QPointer<AnnotatePdfScreen> self(this);
    std::optional<QImage> image;
    bool failed = false;
    try {
        auto rendering = AppScope::of(this).pdf()->renderPage(*_state.baseFile(), page, 1400);
        const std::optional<QByteArray> png = co_await std::move(rendering);
        if (png) {
            // Data that cannot be decoded gives a null image, which counts as a failure just like
            // no data or an exception.
            QImage decoded = QImage::fromData(*png);
            if (!decoded.isNull()) {
                image = decoded;
            }
        }
        failed = !image;
    } catch (...) {
        failed = true;
    }
    if (!self || self->_renderGeneration != generation) {
        co_return;
    }
    self->_image = image;
    // Remembers which page the picture shows, so that rebuild() can refuse it for another page.
    self->_imagePage = image ? std::optional<int>(page) : std::nullopt;
    self->_renderFailed = failed;
    if (self->_pageView) {
        self->_pageView->setImage(image, failed);
    }
}

// Pages and tools.

void AnnotatePdfScreen::commitOpenLayers()
{
    // Must run while the layer is still up, since the refresh after a change of page or tool may
    // replace it together with the text typed in it.
    if (MarkupTextLayer* text = textLayer()) {
        text->commit();
    }
    if (MarkupTableLayer* table = tableLayer()) {
        table->commit();
    }
}

// Pages count from 0, and a number outside the document is ignored, so the arrows may ask for page
// - 1 without a test of their own.
void AnnotatePdfScreen::goTo(int page)
{
    if (busy() || !_state.hasPage(page)) {
        return;
    }
    // Before the state moves on, so the open text or table is finished while its own page is still
    // the current one.
    commitOpenLayers();
    _state.goTo(page);
    if (_pageView) {
        _pageView->setPage(_state.page(), pageAspect());
    }
    refresh();
    // Not awaited: markup and controls switch at once and the picture follows when it is ready.
    unawaited(render(), QStringLiteral("Annotate.render"));
}

void AnnotatePdfScreen::pickTool(MarkupTool tool)
{
    if (busyState().busy()) {
        return;
    }
    commitOpenLayers();
    // Image is an action and not a lasting mode: it opens the picker and leaves the current tool
    // as it was.
    if (tool == MarkupTool::image) {
        unawaited(addImage(), QStringLiteral("Annotate.addImage"));
        return;
    }
    _state.pickTool(tool);
    refresh();
}

// Runs on each change signal of the session, which is why many callers below change the session
// and do not call refresh() themselves.
void AnnotatePdfScreen::changed()
{
    busyState().edited([&] { _state.sessionChanged(); });
    refresh();
}

void AnnotatePdfScreen::select(std::optional<QString> id)
{
    _state.select(std::move(id));
    refresh();
}

// Refreshes only the panel. The ink canvas asks for its stroke through a callback that reads these
// settings, so it needs no new layer.
void AnnotatePdfScreen::setPenColor(quint32 color)
{
    _state.settings().penColor = color;
    refreshPanel();
}

void AnnotatePdfScreen::setTextStyle(const MarkupTextStyle& style)
{
    _state.settings().textStyle = style;
    // The style is given to an open text too; without this it would apply only to the next text
    // layer.
    if (MarkupTextLayer* text = textLayer()) {
        text->setStyle(style);
    }
    refreshPanel();
}

// Keys.

void AnnotatePdfScreen::deleteSelected()
{
    if (!busy()) {
        _state.deleteSelected();
    }
}

void AnnotatePdfScreen::nudge(double dx, double dy)
{
    // No refresh here: if the session changes, its signal reaches changed(), which does it.
    if (!busy()) {
        _state.nudge(dx, dy);
    }
}

void AnnotatePdfScreen::paste()
{
    if (!busy() && _state.paste()) {
        refresh();
    }
}

// Keys that find something to act on are accepted at the end; the rest go to the base class, so
// the surrounding page can still use them. Undo, redo and delete are accepted even while busy,
// though they then do nothing.
void AnnotatePdfScreen::keyPressEvent(QKeyEvent* event)
{
    if (!_state.inspection()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // With Shift an arrow moves four times as far, 0.02 instead of 0.005.
    const double step = shift ? 0.02 : 0.005;
    if (event->matches(QKeySequence::Undo)) {
        if (!busy()) {
            _state.undo();
        }
    } else if (event->matches(QKeySequence::Redo) ||
               (event->key() == Qt::Key_Y && (event->modifiers() & Qt::ControlModifier))) {
        if (!busy()) {
            _state.redo();
        }
    } else if (event->matches(QKeySequence::Copy)) {
        _state.copySelected();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        deleteSelected();
    } else if (event->key() == Qt::Key_Escape) {
        // Escape closes one thing at a time, innermost first: the open text, then the table being
        // edited, then the selection. Only when none is left does the key go on to the base class.
        if (textLayer() && textLayer()->isOpen()) {
            textLayer()->commit();
        } else if (tableLayer()) {
            tableLayer()->commit();
        } else if (_state.selectedId()) {
            select(std::nullopt);
        } else {
            QWidget::keyPressEvent(event);
            return;
        }
    } else if (event->key() == Qt::Key_Left && _state.selectedId()) {
        nudge(-step, 0);
    } else if (event->key() == Qt::Key_Right && _state.selectedId()) {
        nudge(step, 0);
    } else if (event->key() == Qt::Key_Up && _state.selectedId()) {
        nudge(0, -step);
    } else if (event->key() == Qt::Key_Down && _state.selectedId()) {
        nudge(0, step);
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Placing.

QCoro::Task<void> AnnotatePdfScreen::addImage()
{
    QPointer<AnnotatePdfScreen> self(this);
    QCoro::Task<std::optional<QString>> picking = AppScope::of(this).picker()->image();
    const std::optional<QString> picked = co_await std::move(picking);
    if (picked && self) {
        co_await self->addImageFile(*picked);
    }
}

QCoro::Task<void> AnnotatePdfScreen::addImageFile(QString file)
{
    // Page, aspect and message are read before the first wait, because afterwards the screen may
    // be gone. The picture therefore lands on the page where it was asked for, even if the user
    // has moved on.
    const int page = _state.page();
    const double aspect = pageAspect();
    const QString failed = l10nOf(this).pdfMarkupImageFailed();
    QPointer<AnnotatePdfScreen> self(this);
    // Shared ownership keeps this session alive through the waits, even when the screen closes or
    // another file is opened.
    std::shared_ptr<MarkupSession> session = _state.session();
    bool ok = false;
    try {
        // The folder is made when the session gets its first picture and then reused for later
        // ones.
        if (!session->imageDir) {
            auto reserving = AppScope::of(this).storage()->newTempFile(QStringLiteral("markup-images"));
            const QString dir = co_await std::move(reserving);
            QDir().mkpath(dir);
            session->imageDir = dir;
        }
        const QString name = QStringLiteral("img%1").arg(QDateTime::currentMSecsSinceEpoch() * 1000);
        auto importing = importMarkupImage(file, *session->imageDir, name);
        const ImportMarkupImageAnswer answer = co_await std::move(importing);
        if (!self) {
            co_return;
        }
        // Guards the division below and uses the common failure path: the catch turns it into the
        // same message as a failed import.
        if (answer.width <= 0 || answer.height <= 0) {
            throw OperationError(QStringLiteral("empty picture"));
        }
        // Width over height, so 800 by 400 gives 2.
        const double ratio = double(answer.width) / answer.height;
        const QString id = session->newId();
        session->add(std::make_shared<const ImageMarkup>(id, page, newImageRect(aspect, ratio), 0, answer.name, ratio,
                                                         1, true));
        self->_state.placed(id);
        self->refresh();
        ok = true;
    } catch (...) {
        ok = false;
    }
    // Shown after the catch block and only when the screen still exists; the text was copied
    // beforehand for this.
    if (!ok && self) {
        showSnack(QPointer<QWidget>(self.data()), failed);
    }
}

QCoro::Task<void> AnnotatePdfScreen::placeTable(QPointF point)
{
    const int page = _state.page();
    const double aspect = pageAspect();
    QPointer<AnnotatePdfScreen> self(this);
    QCoro::Task<std::optional<TableChoice>> asking = askTableSize(QPointer<QWidget>(this));
    const std::optional<TableChoice> choice = co_await std::move(asking);
    // The tapped height belongs to the page where the question was asked, so the answer is dropped
    // if another page is shown by now.
    if (!choice || !self || self->_state.page() != page) {
        co_return;
    }
    // Fetched after the wait, so it is the session that is current now.
    MarkupSession* session = self->_state.session().get();
    const QString id = session->newId();
    // Starts with no height, at the tapped line and from 0.1 to 0.9 across the page; fitted() then
    // works out the height the rows need.
    const auto blank = TableMarkup::blank(choice->columns, choice->header, id, page,
                                          MarkupRect{0.1, point.y(), 0.9, point.y()}, choice->rows);
    const auto fitted = TableMarkupLayout::fitted(*blank, aspect);
    const double h = fitted->rect.height();
    // Keeps the table on the page: a height of 0.3 tapped at 0.9 moves up to 0.7. A table taller
    // than the page would give a negative limit, which the outer max lifts to 0, so it starts at
    // the top.
    const double top = std::clamp(point.y(), 0.0, std::max(0.0, std::min(1.0, 1 - h)));
    session->add(fitted->withRect(MarkupRect{0.1, top, 0.9, top + h}));
    self->_state.placed(id);
    // The table layer needs both a cell and the editing flag, so they are set before refresh()
    // chooses the layer and typing can start in the first cell.
    self->_state.tableCell() = TableCellRef{0, 0};
    self->_state.tableEditing() = true;
    self->refresh();
}

QCoro::Task<void> AnnotatePdfScreen::addLink(MarkupRect box)
{
    if (!_state.inspection()) {
        co_return;
    }
    const int page = _state.page();
    QPointer<AnnotatePdfScreen> self(this);
    QCoro::Task<std::optional<LinkChoice>> asking = askLink(QPointer<QWidget>(this), _state.inspection()->pageCount);
    const std::optional<LinkChoice> choice = co_await std::move(asking);
    // As with a table, the box was drawn on the earlier page and must not end up on another one.
    if (!choice || !self || self->_state.page() != page) {
        co_return;
    }
    const QString id = self->_state.session()->newId();
    self->_state.session()->add(
        std::make_shared<const LinkMarkup>(id, page, box, choice->kind, choice->value, choice->style, choice->color));
    self->_state.placed(id);
    self->refresh();
}

// A tap on an existing link edits it. Otherwise linkBoundsAt() is asked for a box at that point
// and a new link is offered for it; without a box the tap does nothing.
QCoro::Task<void> AnnotatePdfScreen::linkTap(QPointF point)
{
    const double aspect = pageAspect();
    const MarkupObjectPtr hit = _state.session()->hitTest(_state.page(), point, aspect);
    if (auto link = std::dynamic_pointer_cast<const LinkMarkup>(hit)) {
        co_await editLink(link);
        co_return;
    }
    if (const auto box = linkBoundsAt(*_state.session(), _state.page(), point, aspect)) {
        co_await addLink(*box);
    }
}

QCoro::Task<void> AnnotatePdfScreen::editLink(std::shared_ptr<const LinkMarkup> link)
{
    if (!_state.inspection() || !link) {
        co_return;
    }
    QPointer<AnnotatePdfScreen> self(this);
    QCoro::Task<std::optional<LinkChoice>> asking =
        askLink(QPointer<QWidget>(this), _state.inspection()->pageCount, link);
    const std::optional<LinkChoice> choice = co_await std::move(asking);
    if (!choice || !self) {
        co_return;
    }
    // Looked up again by id, since the link may have been changed or removed while the question
    // was open. Only the four answered fields are put on the stored version, so its other values
    // are kept.
    const auto stored = std::dynamic_pointer_cast<const LinkMarkup>(self->_state.session()->byId(link->id));
    if (!stored) {
        co_return;
    }
    self->_state.session()->replace(stored->copyWith(
        {.linkKind = choice->kind, .value = choice->value, .style = choice->style, .color = choice->color}));
}

// The table from the panel brings the new style, but its cells may be older than what was just
// typed. The open layer is committed first and the cells are then taken from the stored table, so
// a restyle cannot undo an entry.
void AnnotatePdfScreen::restyleTable(std::shared_ptr<const TableMarkup> table)
{
    if (MarkupTableLayer* layer = tableLayer()) {
        layer->commit();
    }
    const auto stored = std::dynamic_pointer_cast<const TableMarkup>(_state.session()->byId(table->id));
    if (!stored) {
        return;
    }
    const auto restyled = table->copyWith({.cells = stored->cells});
    // Fitted again because a new style can change the height the rows need.
    _state.session()->replace(TableMarkupLayout::fitted(*restyled, pageAspect()));
}

// Applies a change of rows or columns to the stored table, after committing open cell text. change
// makes the new table, and cellRule names the cell to select in it, judged by the new size.
void AnnotatePdfScreen::restructureTable(const QString& id,
                                         std::function<std::shared_ptr<const TableMarkup>(const TableMarkup&)> change,
                                         std::function<TableCellRef(const TableMarkup&, TableCellRef)> cellRule)
{
    if (MarkupTableLayer* layer = tableLayer()) {
        layer->commit();
    }
    const auto stored = std::dynamic_pointer_cast<const TableMarkup>(_state.session()->byId(id));
    if (!stored) {
        return;
    }
    const TableCellRef cell = _state.tableCell().value_or(TableCellRef{});
    const auto next = TableMarkupLayout::fitted(*change(*stored), pageAspect());
    // Set before replace(), whose change signal may refresh the screen at once: layer and panel
    // must not see a cell the new table lacks.
    _state.tableCell() = cellRule(*next, cell);
    _state.session()->replace(next);
}

// Saving.

void AnnotatePdfScreen::saveEdits()
{
    unawaited(save(), QStringLiteral("Annotate.save"));
}

QCoro::Task<void> AnnotatePdfScreen::save()
{
    if (busy() || !_state.canSave()) {
        co_return;
    }
    // Text still being typed is not yet in the session, and the request below is built from the
    // session.
    if (MarkupTextLayer* text = textLayer()) {
        text->commit();
    }
    if (MarkupTableLayer* table = tableLayer()) {
        table->commit();
    }
    QPointer<AnnotatePdfScreen> self(this);
    // Asked before the job starts; warned() is recorded only after a yes, so a refusal leaves the
    // question open for the next save.
    if (_state.warnsBeforeSave()) {
        const AppLocalizations& l10n = l10nOf(this);
        ConfirmOptions options;
        options.message = l10n.pdfMarkupWarnBody();
        options.confirmLabel = l10n.pdfMarkupWarnSave();
        QCoro::Task<bool> asking = confirm(QPointer<QWidget>(this), l10n.pdfMarkupWarnTitle(), options);
        const bool go = co_await std::move(asking);
        if (!go || !self) {
            co_return;
        }
        self->_state.warned();
    }
    const QString base = *self->_state.baseFile();
    // The request is put together here, before the job starts, and copied into it, so the job does
    // not reach back into the screen for it.
    AnnotateSaveRequest request = AnnotateSaveRequest::of(*self->_state.session(), base, *self->_state.inspection(),
                                                          self->_state.shownFile().value_or(base));
    PdfService* pdf = AppScope::of(self).pdf();
    StorageService* storage = AppScope::of(self).storage();
    std::function<JobTask<AnnotateSaveResult>(JobContext)> start = [pdf, storage, request](JobContext job) {
        return runAnnotateSave(pdf, storage, request, std::move(job));
    };
    // The job never reaches the screen: the new file is shown once it completed with nothing edited meanwhile.
    std::function<void(AnnotateSaveResult)> keep = [self](AnnotateSaveResult saved) {
        if (!self) {
            return;
        }
        self->_state.setResult(saved.output);
        // Saving again to the same path gives the same key, so it is cleared to make sure the
        // frame is rebuilt with the new result.
        self->_frameKey.clear();
        self->rebuild();
        if (saved.linkMessage) {
            showSnack(QPointer<QWidget>(self.data()), *saved.linkMessage);
        }
    };
    QCoro::Task<bool> running = self->busyState().runKeeping<AnnotateSaveResult>(std::move(start), std::move(keep));
    co_await std::move(running);
}

// Building.

void AnnotatePdfScreen::rebuild()
{
    // When the frame cannot be built now nothing is touched, and the key stays as it was for the
    // next attempt.
    if (!frame().buildNow()) {
        return;
    }
    const bool open = _state.baseFile() && _state.inspection();
    const bool busy = busyState().busy();
    const int marked = annotatedPages();
    // The five facts that decide how the frame looks. An open, idle document with marks, no result
    // and a vertical strip gives "1|0||1|2". refresh() builds the same text and the two must stay
    // alike: if they differed, each refresh would ask for another rebuild.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(open)
                            .arg(busy)
                            .arg(_state.result().value_or(QString()))
                            .arg(marked > 0)
                            .arg(int(MarkupToolStrip::axisFor(this)));
    if (scaffold() && key == _frameKey) {
        refresh();
        return;
    }
    _frameKey = key;
    const AppLocalizations& l10n = l10nOf(this);
    const AppTool tool = AppTool::byId(ToolId::annotatePdf);
    // These widgets outlive the frame. They are moved under the screen before takeDown(), as the
    // old frame would otherwise take them with it, and the page view would lose its layer and
    // picture.
    for (QWidget* kept : {_pageArea.data(), _navRow.data(), _panelHost.data(), _stripBelow.data()}) {
        if (kept) {
            kept->hide();
            kept->setParent(this);
        }
    }
    const std::optional<QString> dismissed = takeDown();
    ToolScaffoldOptions o;
    o.title = tool.title(l10n);
    o.tool = tool;
    // With no document there is only the file slot, and it is disabled while one is being opened.
    if (!open) {
        FileSlotOptions slot;
        slot.label = busy ? l10n.signPdfOpening() : l10n.pdfRotateChoosePdf();
        slot.enabled = !busy;
        o.children << makeFileSlot(slot);
        mount(std::move(o), nullptr, std::nullopt);
        return;
    }
    // Made once, on the first frame with a document; later frames mount the same widgets again.
    // What depends on the state is filled in by refresh(), so the buttons start disabled and the
    // label empty.
    if (!_pageArea) {
        _pageArea = new QWidget(this);
        _pageArea->setObjectName(QStringLiteral("annotatePageArea"));
        _pageArea->setMinimumHeight(460);
        _pageRow = kit::row(_pageArea, {}, 4);
        _pageView = new MarkupPageView(_live, _images, [this] {
            later([](AnnotatePdfScreen* s) { unawaited(s->render(), QStringLiteral("Annotate.render")); });
        });
        _pageRow->addWidget(_pageView, 1);
        _pageView->setSession(_state.session().get());
        _pageView->setPage(_state.page(), pageAspect());
        // Only a picture of the current page is passed on; an empty _imagePage equals no page and
        // so gives none.
        _pageView->setImage(_imagePage == _state.page() ? _image : std::nullopt, _renderFailed);

        _navRow = new QWidget(this);
        _navRow->setObjectName(QStringLiteral("annotateNav"));
        auto* n = kit::row(_navRow, {});
        auto* prev =
            annotateAction(KitIcon::chevronBack, l10n.pdfAnnotatePrevPage(), QStringLiteral("annotatePrevPage"), false);
        connect(prev, &QPushButton::clicked, this, [this] { later([](AnnotatePdfScreen* s) { s->goTo(s->page() - 1); }); });
        auto* next = annotateAction(KitIcon::chevronForward, l10n.pdfAnnotateNextPage(),
                                    QStringLiteral("annotateNextPage"), false);
        connect(next, &QPushButton::clicked, this, [this] { later([](AnnotatePdfScreen* s) { s->goTo(s->page() + 1); }); });
        _pageLabel = new KitLabel(QString(), kit::bodyStyle, 1, Qt::AlignCenter);
        _pageLabel->setObjectName(QStringLiteral("annotatePageLabel"));
        n->addWidget(prev);
        n->addWidget(_pageLabel, 1);
        n->addWidget(next);
        _prev = prev;
        _next = next;

        _panelHost = new QWidget(this);
        _panelHost->setObjectName(QStringLiteral("annotatePanelHost"));
        kit::column(_panelHost, {});

        _stripBelow = new QWidget(this);
        kit::column(_stripBelow, {});
    }
    // Noted for resizeEvent(), which compares it with the axis the new size asks for.
    _axis = MarkupToolStrip::axisFor(this);
    // Makes refreshPanel() build a new panel, so its texts and colours follow the new frame even
    // if the state is unchanged.
    _panelKey.clear();

    auto* clear =
        annotateAction(KitIcon::trash, l10n.pdfAnnotateClearPage(), QStringLiteral("annotateClearPage"), false);
    connect(clear, &QPushButton::clicked, this, [this] {
        later([](AnnotatePdfScreen* s) {
            // Tested when the deferred call runs, since a job may have started after the click.
            if (!s->busy()) {
                s->_state.session()->clearPage(s->_state.page());
            }
        });
    });
    _clearPage = clear;
    o.actions = {clear};
    o.previewIndex = 0;
    o.previewFills = true;
    o.children << _pageArea;
    if (_state.result()) {
        DoneRequest request;
        request.outputs = {*_state.result()};
        o.children << new ResultPanel(request);
    }
    o.children << _navRow;
    if (*_axis == Qt::Horizontal) {
        o.children << _stripBelow;
    }
    o.children << _panelHost;
    std::function<void()> action;
    // Without marks the button gets no action and its text tells the user to draw first.
    if (marked > 0) {
        action = [this] { later([](AnnotatePdfScreen* s) { unawaited(s->save(), QStringLiteral("Annotate.save")); }); };
    }
    auto* button = new PrimaryButton(marked > 0 ? l10n.pdfAnnotateSave() : l10n.pdfAnnotateDrawFirst(), action,
                                     KitIcon::document, busy);
    button->setObjectName(QStringLiteral("annotateSave"));
    for (QWidget* kept : {_pageArea.data(), _navRow.data(), _panelHost.data()}) {
        kept->show();
    }
    // In the vertical case it is not mounted in this frame and stays under the screen, so it must
    // be hidden.
    _stripBelow->setVisible(*_axis == Qt::Horizontal);
    mount(std::move(o), button, dismissed);
    // Last, because strip, navigation, layer and panel go into the widgets mounted above.
    refresh();
}

// Brings everything inside the frame up to date with _state. It can be called often: layer and
// panel compare keys of their own and stay when nothing they show has changed.
void AnnotatePdfScreen::refresh()
{
    if (!_pageView || !_state.inspection()) {
        return;
    }
    if (scaffold()) {
        const bool open = _state.baseFile() && _state.inspection();
        const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                                .arg(open)
                                .arg(busyState().busy())
                                .arg(_state.result().value_or(QString()))
                                .arg(annotatedPages() > 0)
                                .arg(int(MarkupToolStrip::axisFor(this)));
        // After rebuild() has stored the new key the two are equal, so this does not repeat
        // itself. The steps below still run now, on the present frame.
        if (key != _frameKey) {
            // The frame itself changes (save offered, result shown): later,
            // as a caller may be a control of the frame.
            later([](AnnotatePdfScreen* s) { s->rebuild(); });
        }
    }
    _pageView->setPage(_state.page(), pageAspect());
    refreshStrip();
    refreshNav();
    refreshLayer();
    refreshPanel();
}

// Builds a new strip each time instead of changing the old one. An action that is not possible now
// is handed over as an empty function.
void AnnotatePdfScreen::refreshStrip()
{
    const bool busy = busyState().busy();
    QPointer<AnnotatePdfScreen> self(this);
    std::function<void()> undo, redo, remove;
    if (!busy && _state.session()->canUndo()) {
        undo = [this] { later([](AnnotatePdfScreen* s) { s->_state.session()->undo(); }); };
    }
    if (!busy && _state.session()->canRedo()) {
        redo = [this] { later([](AnnotatePdfScreen* s) { s->_state.session()->redo(); }); };
    }
    if (!busy && _state.selectedId()) {
        remove = [this] { later([](AnnotatePdfScreen* s) { s->deleteSelected(); }); };
    }
    const Qt::Orientation axis = _axis.value_or(Qt::Vertical);
    auto* strip = new MarkupToolStrip(
        axis, _state.tool(), [this](MarkupTool t) { later([t](AnnotatePdfScreen* s) { s->pickTool(t); }); }, undo, redo,
        remove, this);
    if (_strip) {
        // The click that led here may come from this strip, so it is hidden now and deleted only
        // later.
        _strip->hide();
        _strip->deleteLater();
    }
    _strip = strip;
    if (axis == Qt::Horizontal) {
        _stripBelow->layout()->addWidget(strip);
    } else {
        // Index 0 puts the strip in front of the page view in the row.
        _pageRow->insertWidget(0, strip);
    }
    strip->show();
}

void AnnotatePdfScreen::refreshNav()
{
    const AppLocalizations& l10n = l10nOf(this);
    const int count = _state.inspection()->pageCount;
    const int marked = annotatedPages();
    _pageLabel->setText(marked == 0 ? l10n.pdfAnnotatePageOf(_state.page() + 1, count)
                                    : l10n.pdfAnnotatePageOfMarked(_state.page() + 1, count, marked));
    const bool busy = busyState().busy();
    // Pages count from 0, the label from 1. With five pages the last is page 4, where 4 + 1 < 5
    // fails and the next button is disabled.
    _prev->setEnabled(!busy && _state.page() >= 1);
    _next->setEnabled(!busy && _state.page() + 1 < count);
    if (_clearPage) {
        // Asks for marks on this page only; marks elsewhere do not enable it.
        _clearPage->setEnabled(!busy && !_state.session()->onPage(_state.page()).isEmpty());
    }
}

// Picks the input layer for the tool and state. The key is worked out first and names what a layer
// takes in at construction, so an equal key means the present layer can stay and keep unfinished
// input.
void AnnotatePdfScreen::refreshLayer()
{
    const double aspect = pageAspect();
    const auto selected = _state.selectedObject();
    const auto table = std::dynamic_pointer_cast<const TableMarkup>(selected);
    QString key;
    if (_state.tool() == MarkupTool::select && _state.tableEditing() && table && _state.tableCell()) {
        // The cell is left out on purpose: the layer moves between cells itself and reports them,
        // and a new layer at each step would interrupt the typing.
        key = QStringLiteral("table|") + table->id;
    } else if (_state.tool() == MarkupTool::select) {
        // Here the cell is part of the key, because the select layer is given it at construction
        // and must be remade to show another.
        key = QStringLiteral("select|%1|%2|%3")
                  .arg(_state.selectedId().value_or(QString()))
                  .arg(_state.tableCell() ? _state.tableCell()->row : -1)
                  .arg(_state.tableCell() ? _state.tableCell()->column : -1);
    } else if (const auto kind = shapeKindOf(_state.tool())) {
        key = QStringLiteral("shape|%1").arg(int(*kind));
    } else {
        key = QStringLiteral("tool|%1").arg(int(_state.tool()));
    }
    if (_state.tool() == MarkupTool::eraser) {
        // The eraser layer gets its radius when it is made, so a new size needs a new layer.
        key += QStringLiteral("|%1").arg(_state.settings().eraserSize);
    }
    key += QStringLiteral("|page%1|%2").arg(_state.page()).arg(aspect);
    // Even a layer that stays must follow the busy state, so its input is switched before
    // returning.
    if (key == _layerKey && _pageView->layer()) {
        _pageView->setInputEnabled(!busyState().busy());
        return;
    }
    _layerKey = key;
    QWidget* layer = nullptr;
    MarkupSession* session = _state.session().get();
    // Has to be the same condition as for the key above, or the key would name another layer than
    // the one made. The branches below follow the same rule.
    if (_state.tool() == MarkupTool::select && _state.tableEditing() && table && _state.tableCell()) {
        layer = new MarkupTableLayer(
            session, table->id, aspect, _live, _state.tableCell()->row, _state.tableCell()->column,
            [this](int row, int column) {
                // The cell is stored at once, while the panel, whose row and column actions work
                // on that cell, is refreshed later.
                _state.tableCell() = TableCellRef{row, column};
                later([](AnnotatePdfScreen* s) { s->refreshPanel(); });
            },
            [this] {
                later([](AnnotatePdfScreen* s) {
                    s->_state.tableEditing() = false;
                    s->refresh();
                });
            });
    } else if (_state.tool() == MarkupTool::select) {
        MarkupSelectCallbacks callbacks;
        callbacks.onSelect = [this](std::optional<QString> id) {
            later([id](AnnotatePdfScreen* s) { s->select(id); });
        };
        callbacks.onEditText = [this](std::shared_ptr<const TextMarkup> text) {
            // Changes to the text tool and leaves the id in textToOpen(), from which
            // refreshLayer() takes it when it makes the text layer.
            later([id = text->id](AnnotatePdfScreen* s) {
                s->_state.pickTool(MarkupTool::text);
                s->_state.textToOpen() = id;
                s->refresh();
            });
        };
        callbacks.onEditLink = [this](std::shared_ptr<const LinkMarkup> link) {
            later([link](AnnotatePdfScreen* s) { unawaited(s->editLink(link), QStringLiteral("Annotate.editLink")); });
        };
        callbacks.onCellTap = [this](std::shared_ptr<const TableMarkup> t, int row, int column) {
            later([id = t->id, row, column](AnnotatePdfScreen* s) {
                // Worked out before the lines below overwrite the selection. The first tap on a
                // cell only selects it; a second tap on the same cell starts editing.
                const bool again = s->_state.selectedId() == id && s->_state.tableCell() == TableCellRef{row, column};
                s->_state.tableEditing() = again;
                s->_state.select(id);
                s->_state.tableCell() = TableCellRef{row, column};
                s->refresh();
            });
        };
        layer = new MarkupSelectLayer(session, _state.page(), aspect, _state.selectedId(), _live,
                                      table ? _state.tableCell() : std::nullopt, callbacks);
    } else if (_state.tool() == MarkupTool::text) {
        // std::exchange empties textToOpen() as it is read, so the text opens once and not again
        // with the next text layer.
        layer = new MarkupTextLayer(
            session, _state.page(), aspect, _state.settings().textStyle, _live,
            [this](MarkupTextStyle style) {
                _state.settings().textStyle = style;
                later([](AnnotatePdfScreen* s) { s->refreshPanel(); });
            },
            std::exchange(_state.textToOpen(), std::nullopt));
    } else if (_state.tool() == MarkupTool::table) {
        layer = new MarkupTapSurface(aspect, [this](QPointF p) {
            later([p](AnnotatePdfScreen* s) {
                // Only the height of the tap is used, as placeTable() sets the left and right
                // edges itself.
                unawaited(s->placeTable(QPointF(0, p.y())), QStringLiteral("Annotate.placeTable"));
            });
        });
    } else if (_state.tool() == MarkupTool::link) {
        layer = new MarkupLinkLayer(
            aspect,
            [this](MarkupRect r) { later([r](AnnotatePdfScreen* s) { unawaited(s->addLink(r), QStringLiteral("Annotate.addLink")); }); },
            [this](QPointF p) { later([p](AnnotatePdfScreen* s) { unawaited(s->linkTap(p), QStringLiteral("Annotate.linkTap")); }); });
    } else if (_state.tool() == MarkupTool::eraser) {
        layer =
            new MarkupEraserLayer(session, _state.page(), aspect, eraserRadiusFor(_state.settings().eraserSize), _live);
    } else if (const auto kind = shapeKindOf(_state.tool())) {
        layer = new MarkupShapeLayer(
            *kind, aspect, [this](ShapeKind k, QPointF a, QPointF b) { return _state.shape(k, a, b); },
            [this](std::shared_ptr<const ShapeMarkup> shape) {
                // Built anew from the dragged shape's end points and look, to give it an id from
                // the session and the current page.
                _state.session()->add(ShapeMarkup::drag(
                    shape->startOnPage(), shape->endOnPage(), _state.session()->newId(), shape->shapeKind,
                    _state.page(), shape->strokeColor, shape->strokeWidth, shape->dashed, shape->fillColor));
            });
    } else {
        // The layer for tools with no branch of their own. Colour and width are read in the
        // callback, so settings changed in the panel reach the canvas without a new layer.
        auto* ink = new InkCanvas(
            &_state.draft(),
            [this] {
                InkStroke stroke;
                const bool highlighter = _state.tool() == MarkupTool::highlighter;
                // The highlighter shares the pen's colour setting but takes alpha 153, which is 60
                // percent of 255, so that the page shows through.
                stroke.color = highlighter ? withAlpha(_state.settings().penColor, 153) : _state.settings().penColor;
                stroke.width = _state.inkWidth();
                stroke.highlighter = highlighter;
                return stroke;
            },
            [this] { _state.commitDraft(); });
        ink->setAttribute(Qt::WA_TranslucentBackground);
        ink->setAutoFillBackground(false);
        layer = ink;
    }
    layer->setObjectName(QStringLiteral("markupLayer"));
    layer->setFocusPolicy(Qt::ClickFocus);
    _pageView->setLayer(layer);
    _pageView->setInputEnabled(!busyState().busy());
    // Decides who gets the keys: an open text field, so typing can start, or else the screen, so
    // that its shortcuts work. While a table is edited the focus is not touched.
    if (MarkupTextLayer* text = textLayer()) {
        if (text->isOpen()) {
            text->field()->setFocus(Qt::OtherFocusReason);
        }
    } else if (!tableLayer()) {
        setFocus(Qt::OtherFocusReason);
    }
}

// Replaces the option panel only when its key changes. Widths, text size and opacity are left out
// of the key, so changing one of them does not replace the panel under the control being dragged.
void AnnotatePdfScreen::refreshPanel()
{
    const MarkupObjectPtr selected = _state.selectedObject();
    const MarkupObjectPtr preview = _live->preview();
    QString key = QStringLiteral("%1|%2|%3")
                      .arg(int(_state.tool()))
                      .arg(_state.selectedId().value_or(QString()))
                      .arg(hexOf(_state.settings().penColor));
    // The size is missing here for that reason; no background gives an empty last part.
    const auto styleKey = [](const MarkupTextStyle& s) {
        return QStringLiteral("%1/%2/%3/%4/%5/%6")
            .arg(s.fontId)
            .arg(s.bold)
            .arg(s.italic)
            .arg(hexOf(s.color))
            .arg(int(s.align))
            .arg(s.background ? hexOf(*s.background) : QString());
    };
    if (shapeKindOf(_state.tool())) {
        key += QStringLiteral("|%1%2%3%4")
                   .arg(hexOf(_state.settings().shapeStroke), hexOf(_state.settings().shapeFill))
                   .arg(_state.settings().shapeFillOn)
                   .arg(_state.settings().shapeDashed);
    } else if (_state.tool() == MarkupTool::text) {
        key += styleKey(_state.settings().textStyle);
    } else if (const auto* shape = selected ? selected->as<ShapeMarkup>() : nullptr) {
        key += QStringLiteral("|%1%2%3").arg(hexOf(shape->strokeColor), shape->fillColor ? hexOf(*shape->fillColor) : QString())
                   .arg(shape->dashed);
    } else if (const auto* text = selected ? selected->as<TextMarkup>() : nullptr) {
        key += styleKey(text->style);
    } else if (const auto* table = selected ? selected->as<TableMarkup>() : nullptr) {
        // The last part holds the selected cell as one number: row 2, column 3 gives 203, and no
        // cell gives -1. It is needed because the panel's actions are made for one cell.
        key += styleKey(table->style)
            + QStringLiteral("|%1x%2|%3|%4|%5|%6|%7")
                  .arg(table->rows())
                  .arg(table->columns())
                  .arg(table->header)
                  .arg(hexOf(table->headerFill))
                  .arg(table->zebra.has_value())
                  .arg(hexOf(table->borderColor))
                  .arg(_state.tableCell() ? _state.tableCell()->row * 100 + _state.tableCell()->column : -1);
    } else if (const auto* link = selected ? selected->as<LinkMarkup>() : nullptr) {
        key += QStringLiteral("|%1|%2").arg(int(link->linkKind)).arg(link->value);
    }
    // Without a panel buildPanel() is asked again even for an equal key.
    if (key == _panelKey && _panel) {
        return;
    }
    _panelKey = key;
    QWidget* panel = buildPanel();
    if (_panel) {
        _panel->hide();
        _panel->deleteLater();
    }
    _panel = panel;
    if (panel) {
        _panelHost->layout()->addWidget(panel);
        panel->show();
    }
}

// The order of the tests matters. The shape, eraser and text tools show the settings for what is
// drawn next; a selected object of a matching kind shows its own values, and its callbacks edit
// that object.
QWidget* AnnotatePdfScreen::buildPanel()
{
    const AppLocalizations& l10n = l10nOf(this);
    const MarkupObjectPtr selected = _state.selectedObject();
    // For settings that are part of the panel's key: the new value has to show, but the control
    // that reported it must finish first.
    const auto again = [this] { later([](AnnotatePdfScreen* s) { s->refreshPanel(); }); };
    if (const auto kind = shapeKindOf(_state.tool())) {
        MarkupShapeOptionValues v;
        v.strokeColor = _state.settings().shapeStroke;
        v.thickness = _state.settings().shapeWidth;
        v.fillColor = _state.settings().shapeFill;
        v.dashed = _state.settings().shapeDashed;
        v.filled = _state.settings().shapeFillOn;
        // Of the shapes only these two can be filled, so the others are not offered the choice.
        v.canFill = *kind == ShapeKind::rectangle || *kind == ShapeKind::ellipse;
        v.onStrokeColor = [this, again](quint32 c) {
            _state.settings().shapeStroke = c;
            again();
        };
        // No panel refresh, as the width is not in the key and the control already shows it.
        v.onThickness = [this](double w) { _state.settings().shapeWidth = w; };
        v.onFillColor = [this, again](quint32 c) {
            _state.settings().shapeFill = c;
            again();
        };
        v.onFilled = [this, again](bool on) {
            _state.settings().shapeFillOn = on;
            again();
        };
        v.onDashed = [this, again](bool on) {
            _state.settings().shapeDashed = on;
            again();
        };
        return new MarkupShapeOptions(v, this);
    }
    if (_state.tool() == MarkupTool::eraser) {
        return new MarkupEraserOptions(
            _state.settings().eraserSize,
            [this](double v) {
                _state.settings().eraserSize = v;
                // The panel stays, but the layer's radius depends on the size, so the layer is
                // checked.
                later([](AnnotatePdfScreen* s) { s->refreshLayer(); });
            },
            this);
    }
    if (auto shape = std::dynamic_pointer_cast<const ShapeMarkup>(selected)) {
        // While a change is being previewed the panel starts from the previewed values, not from
        // the stored ones that are about to be replaced.
        const auto shown = _live->preview() && _live->preview()->id == shape->id
                               ? std::dynamic_pointer_cast<const ShapeMarkup>(_live->preview())
                               : shape;
        const QString id = shape->id;
        // Stored objects are const and each edit puts a new one in their place, so the callbacks
        // keep the id and look the object up. A captured pointer would bring back old values and
        // undo edits made since; if the shape is gone, nothing happens.
        const auto current = [this, id] {
            return std::dynamic_pointer_cast<const ShapeMarkup>(_state.session()->byId(id));
        };
        MarkupShapeOptionValues v;
        v.strokeColor = shown->strokeColor;
        v.thickness = shapeWidthValueOf(shown->strokeWidth);
        // A shape without a fill still needs a colour to offer, so the setting for new shapes
        // stands in.
        v.fillColor = shown->fillColor.value_or(_state.settings().shapeFill);
        v.dashed = shown->dashed;
        v.filled = shown->fillColor.has_value();
        v.canFill = shown->shapeKind == ShapeKind::rectangle || shown->shapeKind == ShapeKind::ellipse;
        v.onStrokeColor = [this, current](quint32 c) {
            if (auto s = current()) {
                _state.session()->replace(s->copyWith({.strokeColor = c}));
            }
        };
        v.onFillColor = [this, current](quint32 c) {
            if (auto s = current()) {
                _state.session()->replace(s->copyWith({.fillColor = c}));
            }
        };
        v.onDashed = [this, current](bool on) {
            if (auto s = current()) {
                _state.session()->replace(s->copyWith({.dashed = on}));
            }
        };
        v.onFilled = [this, current](bool on) {
            if (auto s = current()) {
                ShapeMarkup::Changes c;
                if (on) {
                    c.fillColor = _state.settings().shapeFill;
                } else {
                    // Leaving fillColor unset means no change, as in the other edits here, so
                    // taking the fill away needs a flag of its own.
                    c.noFill = true;
                }
                _state.session()->replace(s->copyWith(c));
            }
        };
        v.onThickness = [this, current](double w) {
            if (auto s = current()) {
                // While the control moves only the preview changes, and the session is left alone.
                // The stored shape is replaced once, when the movement ends.
                _live->setPreview(s->copyWith({.strokeWidth = shapeWidthFor(w)}));
            }
        };
        v.onThicknessEnd = [this, current](double w) {
            // Cleared first, so the page does not go on drawing the preview over the stored shape.
            _live->setPreview(nullptr);
            if (auto s = current()) {
                _state.session()->replace(s->copyWith({.strokeWidth = shapeWidthFor(w)}));
            }
        };
        return new MarkupShapeOptions(v, this);
    }
    if (_state.tool() == MarkupTool::text) {
        return new MarkupTextOptions(
            _state.settings().textStyle,
            [this](MarkupTextStyle style) {
                // Gives the new style the old size and compares: if they are then equal, only the
                // size was changed. From 12 to 14 alone the panel stays; with bold switched on as
                // well it is refreshed.
                const bool sizeOnly =
                    style.copyWith({.size = _state.settings().textStyle.size}) == _state.settings().textStyle;
                _state.settings().textStyle = style;
                if (MarkupTextLayer* text = textLayer()) {
                    text->setStyle(style);
                }
                if (!sizeOnly) {
                    later([](AnnotatePdfScreen* s) { s->refreshPanel(); });
                }
            },
            true, this);
    }
    if (auto text = std::dynamic_pointer_cast<const TextMarkup>(selected)) {
        const QString id = text->id;
        return new MarkupTextOptions(
            text->style,
            [this, id](MarkupTextStyle style) {
                if (auto t = std::dynamic_pointer_cast<const TextMarkup>(_state.session()->byId(id))) {
                    // Another font or size changes the room the words need, so the box is fitted
                    // again before it is stored.
                    _state.session()->replace(
                        TextMarkupLayout::fitted(*t->copyWith(std::nullopt, std::nullopt, style), pageAspect()));
                }
            },
            true, this);
    }
    if (auto table = std::dynamic_pointer_cast<const TableMarkup>(selected)) {
        const QString id = table->id;
        // The stored cell may lie outside this table, for example after an undo removed its row,
        // so it is brought into range before the actions use it.
        TableCellRef cell = _state.tableCell().value_or(TableCellRef{});
        cell.row = std::clamp(cell.row, 0, table->rows() - 1);
        cell.column = std::clamp(cell.column, 0, table->columns() - 1);
        // After a removal the selection stays in place if it can: with three rows and row 2
        // removed, row 2 no longer exists and the cell moves to row 1.
        const auto clampCell = [](const TableMarkup& t, TableCellRef c) {
            return TableCellRef{std::clamp(c.row, 0, t.rows() - 1), std::clamp(c.column, 0, t.columns() - 1)};
        };
        MarkupTableOptionActions actions;
        // At the limit the action is left unset, so there is nothing to call; the same holds for
        // columns.
        if (table->rows() < TableMarkup::maxRows) {
            actions.onAddRow = [this, id, cell] {
                later([id, cell](AnnotatePdfScreen* s) {
                    // The row is added with reference to the selected cell, and the selection then
                    // moves one row down, from row 1 to row 2 for example.
                    s->restructureTable(id, [cell](const TableMarkup& t) { return t.withRowAdded(cell.row); },
                                        [cell](const TableMarkup&, TableCellRef) { return TableCellRef{cell.row + 1, cell.column}; });
                });
            };
        }
        if (table->columns() < TableMarkup::maxColumns) {
            actions.onAddColumn = [this, id, cell] {
                later([id, cell](AnnotatePdfScreen* s) {
                    s->restructureTable(id, [cell](const TableMarkup& t) { return t.withColAdded(cell.column); },
                                        [cell](const TableMarkup&, TableCellRef) { return TableCellRef{cell.row, cell.column + 1}; });
                });
            };
        }
        // The last row cannot be removed, nor the last column below, since clamping a cell needs
        // at least one of each.
        if (table->rows() > 1) {
            actions.onDeleteRow = [this, id, cell, clampCell] {
                later([id, cell, clampCell](AnnotatePdfScreen* s) {
                    s->restructureTable(id, [cell](const TableMarkup& t) { return t.withRowRemoved(cell.row); }, clampCell);
                });
            };
        }
        if (table->columns() > 1) {
            actions.onDeleteColumn = [this, id, cell, clampCell] {
                later([id, cell, clampCell](AnnotatePdfScreen* s) {
                    s->restructureTable(id, [cell](const TableMarkup& t) { return t.withColRemoved(cell.column); }, clampCell);
                });
            };
        }
        return new MarkupTableOptions(table, [this](std::shared_ptr<const TableMarkup> t) { restyleTable(t); }, actions,
                                      this);
    }
    if (auto link = std::dynamic_pointer_cast<const LinkMarkup>(selected)) {
        return new MarkupLinkOptions(link, [this, link] {
            later([link](AnnotatePdfScreen* s) { unawaited(s->editLink(link), QStringLiteral("Annotate.editLink")); });
        }, this);
    }
    // Comes after the test for a selected link, so the hint shows only when there is no link to
    // edit.
    if (_state.tool() == MarkupTool::link) {
        auto* hint = new KitLabel(l10n.pdfMarkupLinkHint(), kit::smallStyle, 3);
        hint->setObjectName(QStringLiteral("markupLinkHint"));
        return hint;
    }
    if (auto image = std::dynamic_pointer_cast<const ImageMarkup>(selected)) {
        const QString id = image->id;
        const auto shown = _live->preview() && _live->preview()->id == id
                               ? std::dynamic_pointer_cast<const ImageMarkup>(_live->preview())
                               : image;
        return new MarkupImageOptions(
            shown->opacity,
            [this, id](double o) {
                if (auto i = std::dynamic_pointer_cast<const ImageMarkup>(_state.session()->byId(id))) {
                    // As with the thickness of a shape, a movement changes only the preview, and
                    // the next callback stores the final opacity in one replace.
                    _live->setPreview(i->copyWith(std::nullopt, std::nullopt, o));
                }
            },
            [this, id](double o) {
                _live->setPreview(nullptr);
                if (auto i = std::dynamic_pointer_cast<const ImageMarkup>(_state.session()->byId(id))) {
                    _state.session()->replace(i->copyWith(std::nullopt, std::nullopt, o));
                }
            },
            this);
    }
    if (_state.tool() != MarkupTool::select) {
        const bool highlighter = _state.tool() == MarkupTool::highlighter;
        return new MarkupPenOptions(
            _state.settings().penColor, highlighter ? _state.settings().highlighterWidth : _state.settings().penWidth,
            [this, again](quint32 c) {
                _state.settings().penColor = c;
                again();
            },
            [this, highlighter](double w) {
                // Pen and highlighter keep separate widths but share one colour.
                if (highlighter) {
                    _state.settings().highlighterWidth = w;
                } else {
                    _state.settings().penWidth = w;
                }
            },
            this);
    }
    // The select tool with nothing selected, or with an object no branch above handles, has no
    // options to show.
    return nullptr;
}

// Ties the tool's id to a function that makes the screen; it must have run before this screen can
// be opened by that id.
void registerAnnotateToolScreen()
{
    setToolScreen(ToolId::annotatePdf,
                  [](const ToolScreenRequest& request) -> QWidget* { return new AnnotatePdfScreen(request.input); });
}

} // namespace orvel

#pragma GCC diagnostic pop
