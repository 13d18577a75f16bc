/*
 * Keeps one opened PDF as a list of page rows, lets the user change those rows, and writes them
 * out as a new file. The state that counts is _file, _loading, _pages and _result; the widgets are
 * only a picture of it. rebuild makes the page once per mount, and refresh then brings it in line
 * with the state after each change. Gestures in the list come back through callbacks to methods
 * such as rotate and move, which change _pages and call refresh, which hands the list the new
 * rows. Changes to the document go through busyState().edited, while selecting does not.
 */
#include "screens/pdf/organize_pdf_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/pdf/organize_page_list.h"
#include "screens/pdf/page_icon_button.h"
#include "screens/pdf/page_thumbs.h"
#include "screens/pdf/route_back.h"
#include "services/pdf/page_view_runners.h"
#include "services/pdf/pdf_reader.h"
#include "services/pdf/pdf_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/done_request.h"
#include "ui/flow/done_scope.h"
#include "ui/flow/result_panel.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/centered_column.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/skeleton_tile.h"
#include "ui/scaffold/bottom_action_bar.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/tool_back_button.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

// Worked out in refresh from _file and _loading, not stored as state of its own; _shownPhase only
// remembers which one the widgets were last set to, with -1 for none.
enum Phase { noDocument, opening, editing };

// Deletes a control at the end of the turn: it may be the one whose click is being handled.
void retire(QWidget* widget)
{
    if (widget) {
        widget->hide();
        widget->deleteLater();
    }
}

} // namespace

OrganizePdfScreen::OrganizePdfScreen(ToolInput* input, QWidget* parent) : PdfPagesToolState(input, parent) {}

OrganizePdfScreen::~OrganizePdfScreen()
{
    // The reader goes first, then the BusyState member hands a running save over.
    if (_list) {
        // The list is a widget in this screen's tree and is still alive during this body, so it
        // lets go of the pictures before their owner is destroyed on the next step.
        _list->setPages({}, nullptr);
    }
    _thumbs.reset();
    frame().tearDown();
}

bool OrganizePdfScreen::hasUnsavedWork() const
{
    // A finished save stops the leave question through _result alone. _userEdited stays true after
    // a save, so once clearResult drops the result the question is back, and only opening another
    // file resets the flag.
    return _userEdited && !_result && !_pages.isEmpty();
}

QCoro::Task<bool> OrganizePdfScreen::confirmLeave()
{
    return confirmDiscardWork(this);
}

void OrganizePdfScreen::clearResult()
{
    _result.reset();
    refresh();
}

void OrganizePdfScreen::fileMade(QString output)
{
    // refresh compares this with _shownResult and so puts the result panel in place; clearResult
    // takes it away by the same comparison.
    _result = std::move(output);
    refresh();
}

void OrganizePdfScreen::busyChanged(bool)
{
    refresh();
}

int OrganizePdfScreen::selectedCount() const
{
    int count = 0;
    for (const OrganizePage& page : _pages) {
        count += page.selected ? 1 : 0;
    }
    return count;
}

DoneSheet* OrganizePdfScreen::doneSheet() const
{
    return _scope ? _scope->sheet() : nullptr;
}

QString OrganizePdfScreen::title() const
{
    const AppLocalizations& l10n = l10nOf(this);
    const int selected = selectedCount();
    // The title doubles as the selection counter, so a change of the selection has to go through
    // refresh to keep it right.
    return selected > 0 ? l10n.pdfOrganizeSelected(selected) : AppTool::byId(ToolId::organizePdf).title(l10n);
}

QString OrganizePdfScreen::shownFileName() const
{
    // isHidden tells whether the label itself was hidden, so a name still counts as shown while
    // the window around it is not on screen; isVisible would give an empty name then.
    return _fileName && !_fileName->isHidden() ? _fileName->text() : QString();
}

QList<QWidget*> OrganizePdfScreen::actions() const
{
    QList<QWidget*> shown;
    for (const QPointer<QWidget>& action : _actions) {
        if (action) {
            shown << action;
        }
    }
    return shown;
}

// Replaces the whole page but keeps what the user would miss: the scroll position, the dismissed
// sheet and the list widget. These are read or moved out before takeDown, because the old page
// holds them.
void OrganizePdfScreen::rebuild()
{
    // Built only while shown: the services, the theme and the catalogue are the window's.
    if (!frame().buildNow()) {
        return;
    }
    const QScrollArea* shown = _scope ? _scope->findChild<QScrollArea*>() : nullptr;
    const int scrolled = shown ? shown->verticalScrollBar()->value() : 0;
    std::optional<QString> dismissed = _scope ? _scope->dismissedKey() : std::nullopt;
    if (_list) {
        // Moved out of the old page so that the list does not go down with it; adding it to the
        // new column below gives it its new parent. Its own state, such as the active row,
        // survives this way.
        _list->setParent(this);
        _list->hide();
    }
    takeDown();
    _actions.clear();
    // No phase equals -1, so the refresh below sets the visibility of all the new widgets. Without
    // this an unchanged phase would leave the skeleton, the hint and the file slot showing
    // together.
    _shownPhase = -1;
    // Emptied so that a result still held differs from it, and refresh makes its panel again in
    // the new column.
    _shownResult.reset();
    _sheet = nullptr;

    const AppLocalizations& l10n = l10nOf(this);
    auto* inner = new QWidget;
    auto* v = kit::column(inner, {}, 0);

    auto* appBar = new QWidget;
    auto* ab = kit::row(appBar, {16, 10, 16, 10}, 8);
    // Led by the back button every tool screen's header has.
    if (std::function<void()> back = routeBack(this, QStringLiteral("OrganizePdfScreen.back"))) {
        ab->addWidget(toolBackButton(this, std::move(back)));
    }
    _title = new KitLabel(title(), [](const QWidget* w) { return kit::titleStyle(w, true); });
    _title->setObjectName(QStringLiteral("organizeTitle"));
    ab->addWidget(_title, 1);
    _actionsRow = new QHBoxLayout;
    _actionsRow->setSpacing(8);
    ab->addLayout(_actionsRow);
    v->addWidget(appBar);

    auto* content = new QWidget;
    _column = kit::column(content, {16, 4, 16, 24}, 12);
    _intro = new KitLabel(AppTool::byId(ToolId::organizePdf).subtitle(l10n), kit::smallStyle, 2);
    _column->addWidget(_intro);
    FileSlotOptions slot;
    slot.icon = KitIcon::upload;
    _column->addWidget(makeFileSlot(slot));
    _skeleton = new SkeletonList(6, true);
    _column->addWidget(_skeleton);
    // The document being organized, named above its rows (cut in the middle, where names differ).
    _fileName = new KitLabel(QString(), kit::bodyStyle);
    _fileName->setObjectName(QStringLiteral("organizeFileName"));
    _fileName->setElideMode(Qt::ElideMiddle);
    _column->addWidget(_fileName);
    _hint = new KitLabel(l10n.pdfOrganizeHelp(), kit::smallStyle, 2);
    _column->addWidget(_hint);
    // Made on the first build only; later builds reuse the list moved out above. The callbacks can
    // hold a plain this because the list lives in this screen's widget tree.
    if (!_list) {
        OrganizePageListActions a;
        a.toggle = [this](int row) { toggle(row); };
        a.rotate = [this](int row) { rotate(row); };
        a.duplicate = [this](int row) { duplicate(row); };
        a.remove = [this](int row) { remove(row); };
        a.move = [this](int from, int to) { move(from, to); };
        a.selectAll = [this] { selectAll(); };
        a.deleteSelected = [this] { deleteSelected(); };
        _list = new OrganizePageList(std::move(a));
        _list->setObjectName(QStringLiteral("organizePageList"));
    }
    _column->addWidget(_list);
    _column->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(new CenteredColumn(content, 760, false));
    v->addWidget(scroll, 1);

    auto* bottom = new QWidget;
    _bottom = kit::column(bottom, {}, 0);
    v->addWidget(bottom);

    DoneScopeOptions scope;
    scope.toolId = ToolId::organizePdf;
    scope.inputs = _file ? QStringList{*_file} : QStringList{};
    scope.dismissed = dismissed;
    scope.inFlow = false;
    scope.builder = [this](DoneScope*, DoneSheet* sheet) { placeSheet(sheet); };
    _scope = new DoneScope(inner, scope);
    // Mounted first: the controls refresh makes read the window's catalogue.
    frame().mountPage(_scope);
    // Fills in everything left empty above: the file name, the rows, the action buttons and the
    // bottom bar.
    refresh();
    // At the next turn: showing the rows again may scroll to the focused one first.
    QPointer<QScrollArea> kept = scroll;
    // The guarded pointer covers a further rebuild before that turn, which would have replaced
    // this scroll area.
    QTimer::singleShot(0, this, [kept, scrolled] {
        if (kept) {
            kept->verticalScrollBar()->setValue(scrolled);
        }
    });
}

// The done sheet and the button bar share the bottom of the page and exclude each other. A null
// sheet brings the bar back, under the same condition on _file and _loading that refreshBar uses
// to make one.
void OrganizePdfScreen::placeSheet(DoneSheet* sheet)
{
    _sheet = sheet;
    if (sheet && _bottom) {
        _bottom->addWidget(sheet);
        sheet->show();
    }
    if (_bar) {
        _bar->setVisible(!sheet && _file && !_loading);
    }
}

// Brings the widgets in line with the state and can be called after any change, as often as
// needed. The phase and the result panel are touched only when they differ from what was last
// shown, while the rows, the actions and the bar are set again on each call. Before the first
// build there is no _scope and it does nothing; rebuild calls it once the page is mounted.
void OrganizePdfScreen::refresh()
{
    if (!_scope) {
        return;
    }
    // The order of the tests matters: without a file the phase is noDocument whatever _loading
    // says. A successful open goes from opening to editing, and a failed one falls back to
    // noDocument because use resets _file.
    const Phase phase = !_file ? noDocument : _loading ? opening : editing;
    if (int(phase) != _shownPhase) {
        _shownPhase = phase;
        _intro->setVisible(phase == noDocument);
        fileSlot()->setVisible(phase == noDocument);
        _skeleton->setVisible(phase == opening);
        _hint->setVisible(phase == editing);
        _fileName->setVisible(phase != noDocument);
        _list->setVisible(phase == editing);
    }
    if (_result != _shownResult) {
        _shownResult = _result;
        retire(_resultPanel);
        if (_result) {
            DoneRequest request;
            request.outputs = {*_result};
            auto* panel = new ResultPanel(request);
            // The place is looked up from the hint each time, so the panel sits between the file
            // name and the hint whatever else is in the column.
            _column->insertWidget(_column->indexOf(_hint), panel);
            _resultPanel = panel;
        }
    }
    _scope->setInputs(_file ? QStringList{*_file} : QStringList{});
    _title->setText(title());
    _fileName->setText(_file ? QFileInfo(*_file).fileName() : QString());
    // The list takes the rows by value, so it cannot change _pages behind the screen's back.
    _list->setPages(_pages, _thumbs.get());
    refreshActions();
    refreshBar();
}

// Makes the app bar's buttons anew for the current state: turn, delete and clear while rows are
// selected, otherwise the button that picks another file. The old ones are retired, not deleted,
// because one of them may have started this very call, as when the delete button leads to
// deleteSelected and then refresh.
void OrganizePdfScreen::refreshActions()
{
    for (const QPointer<QWidget>& action : std::as_const(_actions)) {
        retire(action);
    }
    _actions.clear();
    const AppLocalizations& l10n = l10nOf(this);
    if (selectedCount() > 0) {
        _actions << new PageIconButton(
            PageIcon::turnRight, l10n.pdfOrganizeRotateSelected(), [this] { rotateSelected(); }, 40);
        _actions << new PageIconButton(
            PageIcon::remove, l10n.pdfOrganizeDeleteSelected(), [this] { deleteSelected(); }, 40);
        _actions << new RoundIconButton(
            KitIcon::close, l10n.pdfRotateClearSelection(), [this] { clearSelection(); }, false, 40);
    } else if (_file) {
        QPointer<OrganizePdfScreen> self(this);
        auto* another = new RoundIconButton(
            KitIcon::folder, l10n.pdfRedactChooseAnother(),
            [self] {
                if (self) {
                    unawaited(self->pick(), QStringLiteral("OrganizePdfScreen.pick"));
                }
            },
            false, 40);
        // Its state is fixed at creation, which is enough because busyChanged and both ends of use
        // call refresh and so make a new button.
        another->setEnabled(!busy() && !_loading);
        _actions << another;
    }
    for (const QPointer<QWidget>& action : std::as_const(_actions)) {
        _actionsRow->addWidget(action);
    }
}

// Replaces the bar instead of updating it, so that the extract button, present only with a
// selection, and the enabled states follow from the state at this moment.
void OrganizePdfScreen::refreshBar()
{
    retire(_bar);
    // Cleared by hand: retire deletes only later, so until then the guarded pointers would still
    // lead to the old bar and its buttons.
    _bar = nullptr;
    _extract = nullptr;
    _save = nullptr;
    if (!_file || _loading) {
        return;
    }
    const AppLocalizations& l10n = l10nOf(this);
    auto* row = new QWidget;
    auto* h = kit::row(row, {}, 12);
    if (selectedCount() > 0) {
        auto* extract = new QPushButton(kit::asWritten(l10n.pdfOrganizeExtract()));
        extract->setObjectName(QStringLiteral("organizeExtract"));
        extract->setEnabled(!busy());
        extract->setMinimumHeight(48);
        connect(extract, &QPushButton::clicked, this,
            [this] { unawaited(save(true), QStringLiteral("OrganizePdfScreen.extract")); });
        h->addWidget(extract);
        _extract = extract;
    }
    _save = new PrimaryButton(
        l10n.pdfOrganizeSave(), [this] { unawaited(save(false), QStringLiteral("OrganizePdfScreen.save")); },
        KitIcon::arrowForward, busy());
    h->addWidget(_save, 1);
    _bar = new BottomActionBar(row);
    // Index 0 keeps the bar ahead of a sheet that placeSheet has already added to the same layout.
    _bottom->insertWidget(0, _bar);
    _bar->setVisible(!doneSheet());
}

// Opens in two steps: the old document is cleared and the skeleton shown at once, then the rows
// are filled in when the reader arrives. Ignored while a job runs.
QCoro::Task<void> OrganizePdfScreen::use(QString file)
{
    if (busy()) {
        co_return;
    }
    // Declared outside the lambda so that the old pictures outlive it; they are destroyed only
    // after the list below has dropped its hold on them.
    std::unique_ptr<PageThumbs> previous;
    busyState().edited([&] {
        _file = file;
        _pages.clear();
        _userEdited = false;
        previous = std::move(_thumbs);
        _loading = true;
    });
    if (_list) {
        _list->setPages({}, nullptr);
    }
    // The old reader is released on its own; nothing waits for it.
    previous.reset();
    refresh();

    // The screen can be destroyed while the open is awaited, so after that point members are
    // reached only through this pointer, once it has been checked.
    QPointer<OrganizePdfScreen> self(this);
    QCoro::Task<std::optional<OpenedReader>> opening = openPages(file);
    const std::optional<OpenedReader> opened = co_await std::move(opening);
    if (!opened || !self) {
        co_return;
    }
    if (const std::shared_ptr<PdfReader>& reader = opened->reader) {
        self->_thumbs = std::make_unique<PageThumbs>(reader);
        QList<OrganizePage> pages;
        // One row per page in the document's order, with the source counted from 0: a three-page
        // file gives sources 0, 1 and 2.
        for (int i = 0; i < reader->info().pageCount; ++i) {
            pages << OrganizePage::of(i);
        }
        self->_pages = pages;
    } else {
        // With no reader there is nothing to edit, so the screen goes back to offering the file
        // slot.
        self->_file.reset();
    }
    self->_loading = false;
    self->refresh();
    // Shown last, so that the page behind the dialog has already left its loading state.
    if (opened->error) {
        co_await showErrorDialog(QPointer<QWidget>(self.data()), opened->error);
    }
}

QCoro::Task<void> OrganizePdfScreen::save(bool selectedOnly)
{
    if (!_file || _loading) {
        co_return;
    }
    OrganizePdfRequest request;
    request.input = *_file;
    request.selectedOnly = selectedOnly;
    // The request gets its own copy of the rows, so later edits do not reach it. All rows are
    // passed even for an extract; selectedOnly together with each row's selected flag tells which
    // ones to write.
    for (const OrganizePage& page : std::as_const(_pages)) {
        request.pages.append(OrganizedPage{page.source, page.rotation, page.selected});
    }
    // Nothing selected to extract: the button does nothing.
    if (request.writesNothing()) {
        co_return;
    }
    QCoro::Task<void> running = runRequest(std::move(request), &runOrganizePdf);
    co_await std::move(running);
}

void OrganizePdfScreen::toggle(int row)
{
    if (row < 0 || row >= int(_pages.size())) {
        return;
    }
    // Selecting is no edit: the result stays.
    _pages[row].selected = !_pages[row].selected;
    refresh();
}

void OrganizePdfScreen::rotate(int row)
{
    if (row < 0 || row >= int(_pages.size())) {
        return;
    }
    _userEdited = true;
    // The remainder keeps the angle below a full turn: 270 + 90 = 360 is stored as 0.
    busyState().edited([&] { _pages[row].rotation = (_pages[row].rotation + 90) % 360; });
    refresh();
}

void OrganizePdfScreen::duplicate(int row)
{
    if (row < 0 || row >= int(_pages.size())) {
        return;
    }
    _userEdited = true;
    // The copy goes directly below its original: duplicating row 2 puts it at row 3, and the rows
    // from 3 on shift down by one.
    busyState().edited([&] { _pages.insert(row + 1, _pages[row].copy()); });
    refresh();
}

void OrganizePdfScreen::remove(int row)
{
    // The last page stays: a PDF needs one.
    if (row < 0 || row >= int(_pages.size()) || _pages.size() < 2) {
        return;
    }
    _userEdited = true;
    busyState().edited([&] { _pages.removeAt(row); });
    refresh();
}

// The target is the index the row ends at, counted after its removal, which is both what the list
// reports and what QList::move expects. With A B C D, moving 0 to 2 gives B C A D. Dropping a row
// where it was is no edit, so it neither raises the leave question nor touches the result.
void OrganizePdfScreen::move(int from, int to)
{
    const int n = int(_pages.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) {
        return;
    }
    _userEdited = true;
    busyState().edited([&] { _pages.move(from, to); });
    refresh();
}

// Like toggle, this changes only the selection and so stays out of busyState().edited and leaves
// _userEdited alone.
void OrganizePdfScreen::selectAll()
{
    for (OrganizePage& page : _pages) {
        page.selected = true;
    }
    refresh();
}

void OrganizePdfScreen::clearSelection()
{
    for (OrganizePage& page : _pages) {
        page.selected = false;
    }
    refresh();
}

void OrganizePdfScreen::rotateSelected()
{
    _userEdited = true;
    // Each row turns on from its own angle, so selected rows at 0 and 90 become 90 and 180. The
    // selection is kept, so a second press turns the same rows again.
    busyState().edited([&] {
        for (OrganizePage& page : _pages) {
            if (page.selected) {
                page.rotation = (page.rotation + 90) % 360;
            }
        }
    });
    refresh();
}

void OrganizePdfScreen::deleteSelected()
{
    const int selected = selectedCount();
    if (selected == 0) {
        return;
    }
    // Deleting everything would leave no page to save, so nothing is removed and the user is told
    // why; remove keeps the same minimum of one row.
    if (selected == int(_pages.size())) {
        showSnack(this, l10nOf(this).coreErrNeedOnePage());
        return;
    }
    _userEdited = true;
    // The deleted rows were the whole selection, so the following refresh shows the plain title
    // and a bar without the extract button.
    busyState().edited([&] { _pages.removeIf([](const OrganizePage& page) { return page.selected; }); });
    refresh();
}

OrganizePageList* OrganizePdfScreen::pageList() const
{
    return _list;
}

PrimaryButton* OrganizePdfScreen::saveButton() const
{
    return _save;
}

QWidget* OrganizePdfScreen::extractButton() const
{
    return _extract;
}

DoneScope* OrganizePdfScreen::doneScope() const
{
    return _scope;
}

} // namespace orvel
