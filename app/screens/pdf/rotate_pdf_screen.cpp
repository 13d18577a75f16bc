/*
 * Opens one PDF, lets the user choose a turn and tap the pages it applies to, and saves a turned
 * copy. load() swaps the page reader, the setters change the turn or the selection, and each path
 * ends in rebuild(), which makes the frame anew from the members. The page grid is the exception:
 * it is made once and moved from frame to frame. An empty selection stands for the whole document
 * in the labels, the summary and the preview. Reader and grid are tied together, so the grid has
 * to let go before a reader is freed.
 */
#include "screens/pdf/rotate_pdf_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "screens/pdf/page_thumbs.h"
#include "screens/pdf/rotate_page_grid.h"
#include "services/pdf/page_view_runners.h"
#include "services/pdf/pdf_reader.h"
#include "services/pdf/pdf_service.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/done_request.h"
#include "ui/flow/result_panel.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/label_text.h"
#include "ui/kit/option_group.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/segment_track.h"
#include "ui/kit/skeleton_tile.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/refuse_wrong_kind.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

// A file handed in counts as loading from the start, so a build before its pages are open shows
// the placeholder rows. The grid is made here, hidden, and waits for a build that has pages.
RotatePdfScreen::RotatePdfScreen(ToolInput* input, QWidget* parent)
    : PdfPagesToolState(input, parent), _file(handedFile()), _loading(_file.has_value())
{
    _grid = new RotatePageGrid([this](int index) { toggle(index); }, this);
    _grid->setObjectName(QStringLiteral("rotatePageGrid"));
    _grid->hide();
}

RotatePdfScreen::~RotatePdfScreen()
{
    // The reader goes first, then the BusyState member hands a running save over.
    if (_grid) {
        // Cuts the grid's link to the reader before the reader is destroyed on the next step.
        _grid->setPages(0, nullptr);
    }
    _thumbs.reset();
}

RotatePageGrid* RotatePdfScreen::grid() const
{
    return _grid;
}

void RotatePdfScreen::busyChanged(bool busy)
{
    // The mounted controls are updated in place, so a change of the busy state needs no rebuild
    // here.
    if (primaryButton()) {
        primaryButton()->setBusy(busy);
    }
    if (fileSlot()) {
        // Loading keeps the slot disabled even when the busy state has ended.
        fileSlot()->setEnabled(!busy && !_loading);
    }
}

int RotatePdfScreen::pageCount() const
{
    // 0 while no reader is open; toggle() then refuses any index, and rebuild() leaves out the
    // selection buttons.
    return _thumbs ? _thumbs->pageCount() : 0;
}

std::optional<QString> RotatePdfScreen::summary() const
{
    if (!madeFile()) {
        return std::nullopt;
    }
    const AppLocalizations& l10n = l10nOf(this);
    // A left turn is saved as 270° clockwise but told as the user chose it: 90° the other way.
    if (_degrees == 270) {
        return _selected.isEmpty() ? l10n.pdfRotateSummaryAllLeft(pageCount(), 90)
                                   : l10n.pdfRotateSummarySomeLeft(int(_selected.size()), pageCount(), 90);
    }
    return _selected.isEmpty() ? l10n.pdfRotateSummaryAll(pageCount(), _degrees)
                               : l10n.pdfRotateSummarySome(int(_selected.size()), pageCount(), _degrees);
}

void RotatePdfScreen::edit(const std::function<void()>& change)
{
    // The change runs inside edited() and the rebuild follows it, so the new frame is made from
    // the new values.
    busyState().edited(change);
    rebuild();
}

void RotatePdfScreen::setDegrees(int degrees)
{
    // An angle the request does not accept is dropped without an edit or a rebuild.
    if (!RotatePdfRequest::isTurn(degrees)) {
        return;
    }
    edit([&] { _degrees = degrees; });
}

void RotatePdfScreen::toggle(int index)
{
    if (index < 0 || index >= pageCount()) {
        return;
    }
    edit([&] {
        // remove() tells whether the page was in the set; if it was not, the tap selects it.
        if (!_selected.remove(index)) {
            _selected.insert(index);
        }
    });
}

void RotatePdfScreen::selectAll()
{
    edit([&] {
        // All pages are entered one by one. The preview turns the same pages as with an empty
        // selection, but the button and the summary then give the number of selected pages.
        for (int i = 0; i < pageCount(); ++i) {
            _selected.insert(i);
        }
    });
}

void RotatePdfScreen::clearSelection()
{
    edit([&] { _selected.clear(); });
}

QCoro::Task<void> RotatePdfScreen::load(QString file)
{
    std::unique_ptr<PageThumbs> previous;
    busyState().edited([&] {
        _file = file;
        // The old reader is moved out rather than destroyed here, because the grid still points to
        // it until setPages() below.
        previous = std::move(_thumbs);
        _selected.clear();
        _loading = true;
    });
    // Must come before previous.reset(). Going from some pages to none also drops the old file's
    // kept scroll position.
    _grid->setPages(0, nullptr);
    // The old reader is released on its own; nothing waits for it.
    previous.reset();
    // Shows the new file name and the placeholder before the wait for the pages begins.
    rebuild();

    // The screen may be closed while the file opens, so after the wait its members are reached
    // through this pointer.
    QPointer<RotatePdfScreen> self(this);
    QCoro::Task<std::optional<OpenedReader>> opening = openPages(file);
    const std::optional<OpenedReader> opened = co_await std::move(opening);
    // No answer, or no screen to give it to, ends the load without a further change or a message.
    if (!opened || !self) {
        co_return;
    }
    if (opened->reader) {
        self->_thumbs = std::make_unique<PageThumbs>(opened->reader);
    } else {
        // A file that gave no reader is forgotten, so the slot is empty again and save() has
        // nothing to start with.
        self->_file.reset();
    }
    self->_loading = false;
    // Rebuilt before the dialog opens, so the screen behind the message has already left its
    // loading state.
    self->rebuild();
    if (opened->error) {
        co_await showErrorDialog(QPointer<QWidget>(self.data()), opened->error);
    }
}

QCoro::Task<void> RotatePdfScreen::save()
{
    // Tested again here because the button's action was chosen at the last build, and the state
    // may have changed since.
    if (!_file || _loading || busyState().busy()) {
        co_return;
    }
    RotatePdfRequest request;
    request.input = *_file;
    request.degrees = _degrees;
    // The pages are zero-based and in no set order, as a QSet has none; with nothing selected the
    // list is empty.
    request.pages = QList<int>(_selected.cbegin(), _selected.cend());
    QCoro::Task<void> running = runRequest(std::move(request), &runRotatePdf);
    co_await std::move(running);
}

void RotatePdfScreen::rebuild()
{
    // Built only while shown: the services, the theme and the catalogue are the window's.
    if (!frame().buildNow()) {
        return;
    }
    const AppLocalizations& l10n = l10nOf(this);
    const AppTool tool = AppTool::byId(ToolId::rotatePdf);
    const bool busy = this->busy();

    // The grid is kept across builds with its own scroll position; the
    // frame's positions are kept by takeDown (a tap on a tile rebuilds it).
    _grid->hide();
    // Taken back from the old frame before takeDown(), so that it is not removed with that frame's
    // widgets. Hiding it first matters too: hideEvent() is where the grid notes its scroll
    // position.
    _grid->setParent(this);
    const std::optional<QString> dismissed = takeDown();

    QPointer<RotatePdfScreen> self(this);
    FileSlotOptions slot;
    slot.files = _file ? QStringList{*_file} : QStringList{};
    slot.hint = l10n.pdfSingleUntouched();
    slot.enabled = !busy && !_loading;

    ToolScaffoldOptions o;
    o.title = tool.title(l10n);
    o.tool = tool;
    o.inputs = slot.files;
    o.children = {makeFileSlot(slot)};
    if (_file) {
        QList<QWidget*> turn;
        const SegmentTrack::Entries entries{
            {90, l10n.pdfRotateRight()}, {180, l10n.pdfRotateUpsideDown()}, {270, l10n.pdfRotateLeft()}};
        // Deferred: the rebuild that follows a choice replaces the control being clicked.
        auto* segments = new ChoiceSegments(_degrees, entries, [self](QVariant value) {
            // The number is taken out of the value right away, and the timer drops the call if the
            // screen is destroyed before it fires.
            QTimer::singleShot(0, self, [self, degrees = value.toInt()] {
                if (self) {
                    self->setDegrees(degrees);
                }
            });
        });
        segments->setObjectName(QStringLiteral("rotateDirection"));
        turn << segments;
        if (pageCount() > 0) {
            auto* buttons = new QWidget;
            auto* h = kit::row(buttons, {});
            auto* all = new QPushButton(kit::asWritten(l10n.pdfRotateSelectAll()));
            all->setObjectName(QStringLiteral("rotateSelectAll"));
            all->setProperty("orvelButton", QStringLiteral("text"));
            // This button is also replaced by the rebuild it causes, so the work waits until its
            // click has been handled. The clear button does the same.
            connect(all, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { selectAll(); }); });
            auto* clear = new QPushButton(kit::asWritten(l10n.pdfRotateClearSelection()));
            clear->setObjectName(QStringLiteral("rotateClearSelection"));
            clear->setProperty("orvelButton", QStringLiteral("text"));
            clear->setEnabled(!_selected.isEmpty());
            connect(clear, &QPushButton::clicked, this,
                [this] { QTimer::singleShot(0, this, [this] { clearSelection(); }); });
            h->addWidget(all);
            h->addWidget(clear);
            h->addStretch();
            turn << buttons;
        }
        o.children << new OptionGroup(
            l10n.pdfRotateTurnPages(), _selected.isEmpty() ? l10n.pdfRotateEveryPage() : QString(), turn);
        if (_loading) {
            auto* box = new QWidget;
            box->setFixedHeight(240);
            auto* v = kit::column(box, {});
            v->addWidget(new SkeletonList(3, true));
            v->addStretch();
            o.children << box;
        } else if (_thumbs) {
            // The page count goes in first, since setSelected() announces the focused tile and
            // checks it against the count.
            _grid->setPages(pageCount(), _thumbs.get());
            _grid->setSelected(_selected);
            _grid->setDegrees(_degrees);
            o.children << _grid;
        }
        if (madeFile()) {
            DoneRequest request;
            request.outputs = {*madeFile()};
            request.message = summary();
            o.children << new ResultPanel(request);
        }
    }
    const QString label = _selected.isEmpty() ? l10n.pdfRotateAll() : l10n.pdfRotateSome(int(_selected.size()));
    std::function<void()> action;
    // Without a loaded file the action stays empty, so the button is given nothing to call.
    if (_file && !_loading) {
        action = [self] {
            if (self) {
                unawaited(self->save(), QStringLiteral("RotatePdfScreen.save"));
            }
        };
    }
    mount(std::move(o), new PrimaryButton(label, action, KitIcon::refresh, busy), dismissed);
}

} // namespace orvel
