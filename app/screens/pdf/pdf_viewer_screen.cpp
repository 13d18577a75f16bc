/*
 * Shows one PDF as a scrolling column of pages, with an app bar, a page counter, a menu and a zoom
 * page. open() sets _file and starts openOn(), which ends in opened() or failed(); viewState()
 * derives what to show from _file, _error and _info, and refresh() redraws bar, body and counter
 * from that. _generation ties each asynchronous answer to the open that asked for it, so a late
 * one cannot touch a newer document. The reader is shared with the page renders, which are
 * detached from it before it is disposed.
 */
#include "screens/pdf/pdf_viewer_screen.h"

#include "core/async_tasks.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/pdf/opened_reader.h"
#include "screens/pdf/pdf_page_list.h"
#include "screens/pdf/pdf_page_renders.h"
#include "screens/pdf/pdf_zoom_page.h"
#include "services/jobs/describe_error.h"
#include "services/pdf/page_geometry.h"
#include "services/pdf/pdf_reader.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/info_row.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/spinner.h"
#include "ui/library/file_actions.h"
#include "ui/library/sheet.h"
#include "ui/navigation/navigator.h"
#include "ui/scaffold/file_slot.h"
#include "ui/workspace/open_file.h"

#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvel {

namespace {

// A page without usable size facts is drawn as A4 portrait.
constexpr double fallbackAspect = 595.28 / 841.89;

// A page whose facts are not read yet takes the first page's aspect: most
// documents keep one page size throughout.
QList<double> aspectsOf(const PdfInspection& info)
{
    QList<double> aspects;
    // The larger count wins, so pages known only by number still get a place. With 10 pages and
    // facts for one, the index is capped at 0 and all ten take that page's aspect.
    const int count = std::max(info.pageCount, int(info.pages.size()));
    aspects.reserve(count);
    for (int i = 0; i < count; ++i) {
        double aspect = fallbackAspect;
        if (!info.pages.isEmpty()) {
            const sheaf::PdfPageInfo& page = info.pages[std::min(i, int(info.pages.size()) - 1)];
            if (page.width > 0 && page.height > 0) {
                aspect = displayAspect(page.rotation, page.height, page.width);
            }
        }
        // The layout divides the column width by this value, so zero, negative, infinite and NaN
        // aspects must not get through.
        aspects << (std::isfinite(aspect) && aspect > 0 ? aspect : fallbackAspect);
    }
    return aspects;
}

QCoro::Task<void> signWith(QPointer<QWidget> context, QString file)
{
    // The menu's action ends at once without waiting for openTool. The pointer is checked because
    // the screen may have closed while the menu was up.
    if (context) {
        unawaited(openTool(context, ToolId::signPdf, file), QStringLiteral("PdfViewerScreen.sign"));
    }
    co_return;
}

QCoro::Task<void> detailsOf(QPointer<PdfViewerScreen> screen)
{
    if (screen) {
        QCoro::Task<void> details = screen->showDetails();
        co_await std::move(details);
    }
}

// Taking the pointer by value keeps the reader alive in the coroutine until dispose() has
// finished, even after the screen has let go of its own.
QCoro::Task<void> disposeReader(std::shared_ptr<PdfReader> reader)
{
    JobTask<void> disposing = reader->dispose();
    co_await std::move(disposing);
}

} // namespace

PdfViewerScreen::PdfViewerScreen(PdfViewerOptions options, QWidget* parent)
    : QWidget(parent)
    , _options(std::move(options))
{
    setObjectName(QStringLiteral("PdfViewerScreen"));
    auto* column = kit::column(this, {}, 0);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("PdfViewerAppBar"));
    bar->setFixedHeight(56);
    _bar = kit::row(bar, {12, 8, 12, 8}, 8);
    _back = new RoundIconButton(
        KitIcon::chevronBack, catalogueOf(this)->uiBackTooltip(), [this] { popPageIfCurrent(this); }, false, 36);
    _bar->addWidget(_back);
    _title = new KitLabel(
        QString(), [](const QWidget* w) { return kit::titleStyle(w); }, 1);
    _title->setObjectName(QStringLiteral("PdfViewerTitle"));
    _bar->addWidget(_title, 1);
    // Actions given by the caller replace the viewer's own buttons; rebuildBar() then leaves them
    // alone and neither deletes nor adds any.
    if (_options.actions) {
        for (QWidget* action : *_options.actions) {
            _bar->addWidget(action);
            _actionWidgets << action;
        }
    }
    column->addWidget(bar);

    auto* body = new QWidget;
    _body = new QStackedLayout(body);
    // Made before the list, which draws from it. As a child of the screen it is still there when
    // the destructor's body releases the reader.
    _renders = new PdfPageRenders(this);
    _list = new PdfPageList(_renders);
    _body->addWidget(_list);
    _loading = new QWidget;
    auto* centred = new QVBoxLayout(_loading);
    centred->addStretch(1);
    centred->addWidget(new Spinner(32, 3, kit::roles(this).quiet), 0, Qt::AlignCenter);
    centred->addStretch(1);
    _body->addWidget(_loading);
    column->addWidget(body, 1);

    // Hidden until a file is set; refresh() decides from then on.
    if (_options.bottomBar) {
        _bottomBar = _options.bottomBar;
        column->addWidget(_bottomBar);
        _bottomBar->hide();
    }
    _list->setBottomInset(0);
    connect(_list, &PdfPageList::currentPageChanged, this, [this](int page) {
        _currentPage = page;
        updateCounter();
    });
    connect(_list, &PdfPageList::pageTapped, this, &PdfViewerScreen::zoomPage);
    connect(_list, &PdfPageList::zoomAsked, this, &PdfViewerScreen::zoomPage);
}

PdfViewerScreen::~PdfViewerScreen()
{
    // A pending open sees the new generation and disposes its reader.
    ++_generation;
    // Qt deletes the child objects after this body, so _renders can still be told to let go of the
    // reader.
    releaseReader();
}

// The order of the tests matters: an error outranks _info, and loading is what remains when a file
// is set but has neither. open() clears both, which is how a new file gets back to loading.
PdfViewerScreen::ViewState PdfViewerScreen::viewState() const
{
    if (!_file) {
        return ViewState::empty;
    }
    if (_error) {
        return ViewState::error;
    }
    return _info ? ViewState::pages : ViewState::loading;
}

QString PdfViewerScreen::appBarTitle() const
{
    return _title->text();
}

void PdfViewerScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started) {
        return;
    }
    // Set before open() or refresh(), because rebuildBody() does nothing while it is false. Later
    // shows return above and keep the document as it is.
    _started = true;
    if (_options.file) {
        open(*_options.file);
    } else {
        refresh();
    }
}

void PdfViewerScreen::open(QString file)
{
    // Raised first, so that an open or a page facts read still under way counts as outdated from
    // here on.
    const quint64 generation = ++_generation;
    releaseReader();
    _file = file;
    _info.reset();
    _error = nullptr;
    _currentPage = 0;
    _renders->setReader(nullptr);
    _list->setPages({});
    // A column on screen has the width page 1 will be asked at: the open
    // starts drawing it while it checks the file.
    std::optional<ReaderFirstPage> firstPage;
    // Without a visible, laid out list the render width would not be the final one, so no first
    // page is asked for in advance.
    if (_list->isVisible() && _list->width() > 0) {
        firstPage = ReaderFirstPage{0, _list->renderWidth()};
    }
    // Brings up the spinner and the new file name before the open is started.
    refresh();
    PdfService* pdf = AppScope::find(this) ? AppScope::of(this).pdf() : nullptr;
    if (!pdf) {
        return;
    }
    // Counted down in openOn() when the answer comes, whether it is still wanted or not, so it can
    // exceed 1 when files are opened in quick succession.
    ++_opensUnanswered;
    unawaited(openOn(this, pdf, generation, std::move(file), firstPage), QStringLiteral("PdfViewerScreen.open"));
}

// Works on self rather than this, because the screen may be destroyed during the wait; the file
// and the generation are held by value for the same reason.
QCoro::Task<void> PdfViewerScreen::openOn(QPointer<PdfViewerScreen> self, PdfService* pdf, quint64 generation,
                                          QString file, std::optional<ReaderFirstPage> firstPage)
{
    QCoro::Task<OpenedReader> opening = openReaderOf(pdf, std::move(file), ReaderPageFacts::deferred, firstPage);
    OpenedReader opened = co_await std::move(opening);
    if (self) {
        --self->_opensUnanswered;
    }
    std::shared_ptr<PdfReader> reader = std::move(opened.reader);
    const std::exception_ptr error = opened.error;
    // Opening A as generation 1 and then B as 2 makes A's answer stale: 1 no longer matches.
    const bool current = self && self->_generation == generation;
    // A stale reader still has to be disposed, as nobody else holds it; a stale error is simply
    // dropped below.
    if (reader && !current) {
        unawaited(disposeReader(std::move(reader)), QStringLiteral("PdfViewerScreen.late reader"));
        co_return;
    }
    if (!current) {
        co_return;
    }
    if (reader) {
        self->opened(std::move(reader));
    } else {
        self->failed(error);
    }
}

void PdfViewerScreen::opened(std::shared_ptr<PdfReader> reader)
{
    _reader = std::move(reader);
    // Set before refresh(), since _info is what turns the view state from loading to pages.
    _info = _reader->info();
    _renders->setReader(_reader);
    _list->setPages(aspectsOf(*_info));
    _currentPage = _list->currentPage();
    if (_reader->pageFactsDeferred()) {
        // Asked before the first page's render, the facts of a long document
        // would hold it up; every render answers, failed or not. Connected
        // first: rows the open drew already answer within the ask below.
        const quint64 generation = _generation;
        // The connection outlives a document that rendered nothing. If A (generation 1) is
        // replaced by B (generation 2) before any render, B's first render fires both connections;
        // A's sees 2 and does nothing, B's asks for the facts.
        connect(
            _renders, &PdfPageRenders::rendered, this,
            [this, generation] {
                if (_generation == generation && _reader) {
                    unawaited(pageFactsOn(this, _reader, generation), QStringLiteral("PdfViewerScreen.pageFacts"));
                }
            },
            Qt::SingleShotConnection);
    }
    // Page 1 is asked before the screen is laid out and painted, which then
    // happens while the engine draws it (the paint finds it asked).
    if (_list->width() > 0) {
        _renders->page(0, _list->renderWidth());
    }
    refresh();
}

QCoro::Task<void> PdfViewerScreen::pageFactsOn(QPointer<PdfViewerScreen> self, std::shared_ptr<PdfReader> reader,
                                               quint64 generation)
{
    // Stays empty when the read fails or has nothing to give; the check below then leaves the
    // column as it was.
    std::optional<PdfInspection> info;
    try {
        JobTask<std::optional<PdfInspection>> reading = reader->readPageFacts();
        info = co_await std::move(reading);
    } catch (const std::exception& error) {
        // The column keeps the first page's aspect for every page.
        qDebug().noquote() << "Could not read the page facts:" << error.what();
    }
    // The reader is compared as well as the generation, so the facts are applied only to the
    // document they were read from.
    if (info && self && self->_generation == generation && self->_reader == reader) {
        self->pageFactsRead(std::move(*info));
    }
}

void PdfViewerScreen::pageFactsRead(PdfInspection info)
{
    // Compared before _info is overwritten. An unchanged count lets the list keep its pages and
    // take new aspects; a changed one means page indexes no longer name the same pages, so the
    // cached renders go too.
    const bool recounted = info.pageCount != _info->pageCount;
    _info = std::move(info);
    if (recounted) {
        // A damaged page tree mended only now: its pages are others.
        _renders->setReader(_reader);
        _list->setPages(aspectsOf(*_info));
    } else {
        _list->updatePages(aspectsOf(*_info));
    }
    // New aspects move the page tops, so the same scroll offset can now fall on another page.
    _currentPage = _list->currentPage();
    updateCounter();
}

void PdfViewerScreen::failed(std::exception_ptr error)
{
    // viewState() recognises an error by a non-null pointer; a null one would leave the spinner
    // up, hence the stand-by exception.
    _error = error ? error : std::make_exception_ptr(std::runtime_error("open failed"));
    refresh();
}

void PdfViewerScreen::releaseReader()
{
    if (_renders) {
        // Detached before the dispose below, so that no further render is asked of a reader that
        // is closing.
        _renders->setReader(nullptr);
    }
    // Moving the pointer out first leaves _reader empty during the dispose, and a second call
    // finds nothing to release.
    if (std::shared_ptr<PdfReader> reader = std::move(_reader)) {
        _reader.reset();
        unawaited(disposeReader(std::move(reader)), QStringLiteral("PdfViewerScreen.dispose"));
    }
}

void PdfViewerScreen::pick()
{
    unawaited(pickOn(this), QStringLiteral("PdfViewerScreen.pick"));
}

QCoro::Task<void> PdfViewerScreen::pickOn(QPointer<PdfViewerScreen> self)
{
    if (!self || !AppScope::find(self)) {
        co_return;
    }
    PickerService* picker = AppScope::of(self).picker();
    std::optional<QString> file;
    try {
        QCoro::Task<std::optional<QString>> picking = picker->pdf();
        file = co_await std::move(picking);
    } catch (...) {
        // The picker shows its own failures.
        co_return;
    }
    if (file && self) {
        // Copied before open() replaces _file, because viewerOpenedAnother() needs both the old
        // and the new file.
        const std::optional<QString> previous = self->_file;
        self->open(*file);
        viewerOpenedAnother(self, previous, *file);
    }
}

// Runs after a change of file, info, error or language. Page movements skip it and call
// updateCounter() alone, which avoids rebuilding the buttons while scrolling.
void PdfViewerScreen::refresh()
{
    rebuildBar();
    rebuildBody();
    updateCounter();
    if (_bottomBar) {
        _bottomBar->setVisible(_file.has_value());
    }
}

void PdfViewerScreen::rebuildBar()
{
    const auto l10n = catalogueOf(this);
    kit::setToolTipText(_back, l10n->uiBackTooltip());
    // A title from the options wins, then the file's name without its folder, then the tool's own
    // name while no file is set.
    _title->setText(_options.title ? *_options.title
            : _file                ? QFileInfo(*_file).fileName()
                                   : l10n->modelToolPdfViewerTitle());
    if (_options.actions) {
        return;
    }
    // Deleting a widget also takes it out of the bar's layout. The buttons are made anew so that
    // their tooltips follow the language.
    for (QWidget* action : std::as_const(_actionWidgets)) {
        delete action;
    }
    _actionWidgets.clear();
    if (!_file) {
        return;
    }
    auto* another = new RoundIconButton(
        KitIcon::folder, l10n->pdfViewerOpenAnother(), [this] { pick(); }, false, 36);
    another->setObjectName(QStringLiteral("PdfViewerOpenAnother"));
    auto* more = new RoundIconButton(
        KitIcon::more, l10n->appMore(), [this] { unawaited(showActions(), QStringLiteral("PdfViewerScreen.actions")); },
        false, 36);
    more->setObjectName(QStringLiteral("PdfViewerMore"));
    // The order counts: showActions() opens its menu under the last widget of _actionWidgets,
    // which has to be the "more" button.
    for (QWidget* action : {static_cast<QWidget*>(another), static_cast<QWidget*>(more)}) {
        _bar->addWidget(action);
        _actionWidgets << action;
    }
}

void PdfViewerScreen::rebuildBody()
{
    if (!_started) {
        return;
    }
    const auto l10n = catalogueOf(this);
    const ViewState state = viewState();
    // The list and the spinner are kept for the screen's life, while the error and empty pages
    // exist only in their own state and are made again on each refresh, with texts in the current
    // language.
    if (_errorState && state != ViewState::error) {
        delete _errorState;
        _errorState = nullptr;
    }
    if (_empty && state != ViewState::empty) {
        delete _empty;
        _empty = nullptr;
    }
    switch (state) {
    case ViewState::empty: {
        // Still set when the state was empty already, as after a language change; without the
        // delete a second page would pile up in the stack.
        delete _empty;
        _empty = new QWidget;
        auto* v = kit::column(_empty, {24, 24, 24, 24});
        v->addStretch(1);
        FileSlotOptions slot;
        slot.label = l10n->pdfViewerChoose();
        slot.icon = KitIcon::upload;
        slot.accepts = Accepts::pdf();
        slot.onPick = [this] { pick(); };
        slot.onRecent = [this](QStringList files) {
            if (!files.isEmpty()) {
                open(files.first());
            }
        };
        auto* fileSlot = new FileSlot(std::move(slot), AppScope::find(this) ? AppScope::of(this).library() : nullptr);
        fileSlot->setMaximumWidth(560);
        v->addWidget(fileSlot, 0, Qt::AlignHCenter);
        // Stretches of 1 above and 2 below place the slot above the middle: 300 spare pixels split
        // into 100 and 200.
        v->addStretch(2);
        _body->addWidget(_empty);
        _body->setCurrentWidget(_empty);
        break;
    }
    case ViewState::loading:
        _body->setCurrentWidget(_loading);
        break;
    case ViewState::pages:
        _body->setCurrentWidget(_list);
        // Gives the list the keyboard once pages are on screen.
        _list->setFocus();
        break;
    case ViewState::error: {
        delete _errorState;
        auto* another = new QPushButton(kit::asWritten(l10n->pdfViewerChooseAnother()));
        another->setObjectName(QStringLiteral("PdfViewerChooseAnother"));
        connect(another, &QPushButton::clicked, this, [this] { pick(); });
        _errorState = new EmptyState(KitIcon::error, l10n->pdfViewerCantOpen(), describeError(_error), another);
        _body->addWidget(_errorState);
        _body->setCurrentWidget(_errorState);
        break;
    }
    }
}

void PdfViewerScreen::updateCounter()
{
    if (!_info) {
        _list->setCounterText({});
        return;
    }
    // _currentPage counts from 0, so the first page reads as 1. The total comes from the list,
    // which can hold more pages than info.pageCount when more page facts were read.
    _list->setCounterText(catalogueOf(this)->pdfViewerPageCounter(_currentPage + 1, int(_list->pageCount())));
}

void PdfViewerScreen::zoomPage(int index)
{
    Navigator* navigator = Navigator::of(this);
    // While a file is loading or has failed there is no reader, so a zoom request does nothing
    // then.
    if (!navigator || !_reader || index < 0 || index >= _list->pageCount()) {
        return;
    }
    auto* page = new PdfZoomPage(catalogueOf(this)->pdfRotatePageLabel(index + 1), _reader, index);
    // Named as a document viewer: it closes with the viewers when the
    // workspace moves to another tab or a tool.
    navigator->push(new Route(QString::fromLatin1(documentRouteName), page));
    // Deferred until the push has returned, so the page is in place when it takes the focus; with
    // page as the context, the call is dropped if the page is deleted first.
    QTimer::singleShot(0, page, [page] { page->setFocus(); });
}

QCoro::Task<void> PdfViewerScreen::showDetails()
{
    if (!_info) {
        co_return;
    }
    const auto l10n = catalogueOf(this);
    // A copy, so the rows do not depend on _info, which a newer open resets.
    const PdfInspection info = *_info;
    QDialog* sheet = makeSheet(this, l10n->pdfQuickDocumentDetails());
    sheet->setObjectName(QStringLiteral("PdfViewerDetails"));
    // The cast is unchecked and relies on makeSheet() giving its dialog a QVBoxLayout.
    auto* rows = static_cast<QVBoxLayout*>(sheet->layout());
    rows->addWidget(new InfoRow(l10n->pdfQuickInfoPages(), QString::number(info.pageCount)));
    rows->addWidget(new InfoRow(l10n->pdfQuickInfoVersion(), info.version));
    rows->addWidget(
        new InfoRow(l10n->pdfQuickInfoEncrypted(), info.isEncrypted ? l10n->pdfQuickYes() : l10n->pdfQuickNo()));
    const std::pair<QString, std::optional<QString>> optional[] = {
        {l10n->pdfQuickInfoTitle(), info.title},
        {l10n->pdfQuickInfoAuthor(), info.author},
        {l10n->pdfQuickInfoCreator(), info.creator},
    };
    for (const auto& [label, value] : optional) {
        // Title, author and creator are left out when missing or made of spaces alone, so no row
        // has an empty value.
        if (value && !value->trimmed().isEmpty()) {
            rows->addWidget(new InfoRow(label, *value));
        }
    }
    QCoro::Task<int> shown = runSheet(this, sheet);
    co_await std::move(shown);
}

FileActionOptions PdfViewerScreen::menuOptions()
{
    const auto l10n = catalogueOf(this);
    const QString file = _file.value_or(QString());
    QPointer<PdfViewerScreen> self(this);
    FileActionOptions options;
    options.includeOpen = false;
    // The file is held by value: signing concerns the file the menu was opened for, even if the
    // screen has moved on. The details entry holds just the screen and shows what is open when it
    // is chosen.
    options.extra << FileAction{
        KitIcon::pen, l10n->pdfViewerSign(), [self, file] { return signWith(QPointer<QWidget>(self.data()), file); }};
    // No details entry while loading or after a failed open, as showDetails() would have nothing
    // to show.
    if (_info) {
        options.extra << FileAction{KitIcon::info, l10n->pdfQuickDocumentDetails(), [self] { return detailsOf(self); }};
    }
    return options;
}

QList<FileAction> PdfViewerScreen::menuActions()
{
    return _file ? fileActionsFor(this, *_file, menuOptions()) : QList<FileAction>{};
}

QCoro::Task<void> PdfViewerScreen::showActions()
{
    if (!_file) {
        co_return;
    }
    FileActionOptions options = menuOptions();
    if (!_actionWidgets.isEmpty()) {
        // The menu starts at the lower left corner of the last bar widget, in screen coordinates.
        // With no widget in the bar, options.at keeps its default.
        QWidget* anchor = _actionWidgets.last();
        options.at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    }
    QCoro::Task<void> menu = orvel::showFileActions(this, *_file, std::move(options));
    co_await std::move(menu);
}

void PdfViewerScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Before the first show nothing has been built from texts that would need replacing;
    // showEvent() does that in the language of that moment.
    if (event->type() == QEvent::LanguageChange && _started) {
        refresh();
    }
}

void PdfViewerScreen::paintEvent(QPaintEvent*)
{
    // The colour is looked up at each paint, so no stored copy has to follow a theme change.
    QPainter(this).fillRect(rect(), kit::roles(this).background);
}

} // namespace orvel
