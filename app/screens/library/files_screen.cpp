/*
 * Shows the library as a list that can be searched, sorted and filtered, beside the active file's
 * pane on a wide window, with a second tab for device folders. What is shown follows from _state:
 * the setters change it and then call rebuild() or the smaller rebuildBody(). load() fetches
 * entries and folders, publishes them to _state and rebuilds. rebuildBody() works out the shown
 * positions and appendRows() turns them into widgets page by page. The rebuild methods do nothing
 * until start() has run. Dialog flows are coroutines that hold a QPointer, since the screen may be
 * gone when they resume.
 */
#include "screens/library/files_screen.h"

#include "screens/cloud/cloud_backup_screen.h"
#include "services/cloud/cloud_backup_service.h"
#include "ui/cloud/cloud_marks.h"
#include "ui/kit/plain_label.h"

#include "core/async_tasks.h"
#include "core/document_type.h"
#include "core/formatters.h"
#include "l10n/joined_line.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/home/command_screen.h"
#include "screens/home/home_paint.h"
#include "screens/library/documents_browser.h"
#include "screens/library/file_detail_pane.h"
#include "screens/library/filter_chip.h"
#include "screens/library/library_parts.h"
#include "screens/library/open_document.h"
#include "services/jobs/describe_error.h"
#include "services/jobs/job_manager.h"
#include "services/library/documents_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/tell_failure.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/back_on_top.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/desk_file_row.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/error_state.h"
#include "ui/kit/file_tag.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/label_text.h"
#include "ui/kit/look_change.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/skeleton_tile.h"
#include "ui/library/empty_library_actions.h"
#include "ui/library/file_actions.h"
#include "ui/library/folder_picker.h"
#include "ui/library/sheet.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/desktop_palette.h"
#include "ui/workspace/open_file.h"
#include "ui/workspace/workspace_destination.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <array>

namespace orvel {

namespace {

// A row's frame: the highlight of the active or a selected row behind the
// kit's row.
class RowHost : public QWidget {
public:
    // The highlight is fixed for the host's life. appendRows() therefore puts it into the row's
    // key, so that a row whose highlight changes is built anew instead of being taken from the
    // pool.
    RowHost(QWidget* row, bool highlighted)
        : _highlighted(highlighted)
    {
        auto* layout = kit::row(this, {10, 0, 10, 0});
        layout->addWidget(row);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (_highlighted) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(homePalette(this).accentWash());
            // The inset of 1 px above and below keeps the washes of two highlighted neighbours
            // from running into one block.
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 8, 8);
        }
    }

private:
    bool _highlighted;
};

// A one-pixel line between the panes.
class PaneDivider : public QWidget {
public:
    PaneDivider() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), homePalette(this).border); }
};

// The two answers of one load, published together so that the folder chips and the rows come from
// the same round.
struct Listing {
    QList<LibraryEntry> entries;
    QStringList folders;
};

// If either query throws, the exception passes on to runLoad() and nothing of the listing is
// published, not even the half that arrived.
QCoro::Task<Listing> listBoth(LibraryService* library, StorageService* storage)
{
    // Both start before either is awaited.
    JobTask<QList<LibraryEntry>> entries = library->list();
    JobTask<QStringList> folders = storage->listUserFolders();
    Listing out;
    out.entries = co_await std::move(entries);
    out.folders = co_await std::move(folders);
    co_return out;
}

} // namespace

// Builds the lasting frame: panes, title, search field and the empty slots that the rebuild
// methods fill later. The title and the search hint stay blank until rebuild() sets them. No
// service is asked here; that is left to start(), which is handed to whenBackOnTop.
FilesScreen::FilesScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FilesScreen"));
    setFocusPolicy(Qt::StrongFocus);

    auto* row = kit::row(this, {}, 0);

    _listPane = new QWidget;
    _listPane->setObjectName(QStringLiteral("files-list-pane"));
    auto* column = kit::column(_listPane, {0, 20, 0, 0}, 12);
    _chromeSlot = new QVBoxLayout;
    _chromeSlot->setContentsMargins(20, 0, 20, 0);
    column->addLayout(_chromeSlot);
    // The size is read from the state when the style is worked out: 24 beside a detail pane, 30
    // when the list stands alone.
    _title = homeLabel(QString(),
                       [this](const DesktopPalette& d) { return homeText(d.text, _state.twoPane() ? 24 : 30, 800); });
    _title->setObjectName(QStringLiteral("files-title"));
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(20, 0, 20, 0);
    titleRow->addWidget(_title);
    titleRow->addStretch(1);
    titleRow->addWidget(new CloudStatusIcon(44));
    column->addLayout(titleRow);

    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("files-search"));
    _search->setClearButtonEnabled(true);
    // Just the body is rebuilt, and as typing: the rows follow each key at once, while the detail
    // pane waits for a pause.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _state.setQuery(text);
        rebuildBody(true);
    });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(20, 0, 20, 0);
    searchRow->addWidget(_search);
    _tabSlot = new QVBoxLayout;
    _tabSlot->setContentsMargins(20, 0, 20, 0);
    column->addLayout(_tabSlot);
    // Everything below the tabs belongs to the library tab.
    _libraryPart = new QWidget;
    _libraryPart->setObjectName(QStringLiteral("files-library-part"));
    auto* library = kit::column(_libraryPart, {}, 12);
    column->addWidget(_libraryPart, 1);
    library->addLayout(searchRow);
    auto* bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(20, 0, 20, 0);
    bannerRow->addWidget(new CloudOnlyBanner);
    library->addLayout(bannerRow);

    _chipSlot = insetSlot(library, 20);
    _headerSlot = insetSlot(library, 20);
    _offerSlot = insetSlot(library, 20);

    _scroll = pagedScrollArea(QStringLiteral("files-scroll"), this, [this] { appendRows(); });
    library->addWidget(_scroll, 1);

    row->addWidget(_listPane);
    _divider = new PaneDivider;
    row->addWidget(_divider);
    _detailHost = new QWidget;
    _detailHost->setObjectName(QStringLiteral("files-detail-host"));
    // rebuildDetail() fetches this column back through the host's layout() and casts it to
    // QVBoxLayout, so it must stay a column.
    kit::column(_detailHost, {});
    row->addWidget(_detailHost, 1);
    layoutPanes();
    // A new start while it runs begins the interval again, so a run of keys leads to one rebuilt
    // pane, typingPauseMs after the last key.
    _detailLater.setSingleShot(true);
    _detailLater.setInterval(typingPauseMs);
    connect(&_detailLater, &QTimer::timeout, this, [this] { rebuildDetail(); });
    _moreRows.setSingleShot(true);
    // Zero delay still means a later turn of the event loop, so input is handled between two pages
    // of rows.
    _moreRows.setInterval(0);
    connect(&_moreRows, &QTimer::timeout, this, [this] {
        QScrollBar* bar = _scroll->verticalScrollBar();
        // Less than 400 px left below the viewport asks for another page. With a maximum of 1000
        // and a value of 700, 300 px remain and rows are added; at a value of 500 the list is long
        // enough and the unused pool goes. appendRows() starts this timer again itself, so pages
        // follow each other until one of the two ends is reached.
        if (_body && bar->maximum() - bar->value() < 400) {
            appendRows();
        } else {
            dropSpareRows();
        }
    });
    // Back from a route above: the library may have changed meanwhile.
    whenBackOnTop(
        this, [this] { start(); }, [this] { load(); });
    // The title, chips, rows and detail pane take the texts and colours of
    // when they are built: a new look builds them again, in their place.
    whenLookChanges(this, [this] {
        // Without this rebuildDetail() would find the same file as before and leave the pane in
        // its old texts and colours.
        _detailIdentity.clear();
        rebuild();
    });
}

FilesScreen::~FilesScreen() = default;

// Connects the services, draws the screen once without entries, which shows the skeleton, and then
// asks for the listing. _started goes up first because rebuild() returns at once without it.
void FilesScreen::start()
{
    _started = true;
    AppServices& services = AppScope::of(this);
    connect(services.library(), &LibraryService::changesChanged, this, [this] { load(); });
    JobManager* jobs = services.jobs();
    // Read before the connection is made, so that the first notice is compared with a real count.
    _activeJobs = jobs->activeCount();
    connect(jobs, &JobManager::changed, this, [this, jobs] {
        // A fall in the count, say from 2 to 1, reloads the list; a rise from 1 to 2 is just
        // remembered for the next comparison.
        const int active = jobs->activeCount();
        // An ended job may have written into the library.
        if (active < _activeJobs) {
            load();
        }
        _activeJobs = active;
    });
    // The tabs, the offer and the top row depend on the folders and on which tab is shown. The
    // library's rows do not, so they are left alone.
    connect(documents(), &DocumentsService::changed, this, [this] {
        rebuildTabs();
        rebuildChrome();
    });
    rebuild();
    load();
    unawaited(runDocumentsStart(QPointer<FilesScreen>(this)), QStringLiteral("files screen"));
}

// The cast hands AppScope::of a non-const widget from a const method.
DocumentsService* FilesScreen::documents() const
{
    return AppScope::of(const_cast<FilesScreen*>(this)).documents();
}

// Static and given a QPointer, because the screen may be deleted while load() is awaited. The
// service pointer is taken before the wait and used again only if the screen still lives.
QCoro::Task<void> FilesScreen::runDocumentsStart(QPointer<FilesScreen> self)
{
    DocumentsService* docs = self->documents();
    co_await docs->load();
    if (self) {
        docs->checkAccess();
    }
}

// Without a device folder there is nothing to switch to, so the tabs wait until the folders are
// loaded and at least one exists.
bool FilesScreen::tabsAvailable() const
{
    if (!_started) {
        return false;
    }
    const DocumentsService* docs = documents();
    return docs->loaded() && !docs->folders().isEmpty();
}

// Needs the folder list to be empty where tabsAvailable() needs it filled, so the offer and the
// tabs cannot show together. Once the intro is marked done the offer stays away even with no
// folder.
bool FilesScreen::offerShown() const
{
    if (!_started) {
        return false;
    }
    const DocumentsService* docs = documents();
    return docs->loaded() && !docs->introDone() && docs->folders().isEmpty();
}

// The flag is a wish; deviceTabShown() tells whether the tab is really up. The selection belongs
// to library rows and is dropped when those go out of sight.
void FilesScreen::setDeviceTab(bool on)
{
    _deviceTab = on;
    if (deviceTabShown()) {
        _state.clearSelection();
    }
    rebuild();
}

void FilesScreen::chooseDeviceFolder()
{
    unawaited(runChooseFolder(QPointer<FilesScreen>(this)), QStringLiteral("files screen"));
}

QCoro::Task<void> FilesScreen::runChooseFolder(QPointer<FilesScreen> self)
{
    DocumentsService* docs = self->documents();
    // Marked before the folder is asked for, so the offer counts as answered even when no folder
    // is added.
    docs->setIntroDone();
    const std::optional<DocFolder> added = co_await docs->addFolder();
    if (added && self) {
        // The first folder added leads straight to its tab; without a folder the screen stays on
        // the library.
        self->setDeviceTab(true);
    }
}

// Does not redraw by itself: the tabs and the offer are rebuilt on DocumentsService::changed.
void FilesScreen::dismissOffer()
{
    documents()->setIntroDone();
}

// Builds the tabs and the offer again from the documents service, then shows either the device
// browser or the library part. Both are cheap to repeat, so callers need not know which of the two
// changed.
void FilesScreen::rebuildTabs()
{
    if (!_started) {
        return;
    }
    const auto l10n = catalogueOf(this);
    clearLibrarySlot(_tabSlot);
    if (tabsAvailable()) {
        auto* tabs = new QWidget;
        tabs->setObjectName(QStringLiteral("files-tabs"));
        auto* h = kit::row(tabs, {}, 8);
        const bool device = deviceTabShown();
        const std::tuple<bool, QString, const char*> segments[]
            = {{false, l10n->docsTabOrvel(), "files-tab-orvel"}, {true, l10n->docsTabFolders(), "files-tab-folders"}};
        for (const auto& [value, label, name] : segments) {
            const bool v = value;
            auto* segment = new FilterChip(label, device == value, std::nullopt, [this, v] { setDeviceTab(v); });
            segment->setObjectName(QString::fromLatin1(name));
            h->addWidget(segment);
        }
        h->addStretch(1);
        _tabSlot->addWidget(tabs);
    }
    clearLibrarySlot(_offerSlot);
    // The holder may sit at the head of the list's body, where clearing _offerSlot does not reach
    // it. With no card, deleting null does nothing.
    delete _offer.data();
    if (offerShown()) {
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("docs-offer"));
        card->setProperty("orvelCard", true);
        auto* v = kit::column(card, {16, 14, 16, 14}, 6);
        v->addWidget(
            homeLabel(l10n->docsOfferTitleIos(), [](const DesktopPalette& d) { return homeText(d.text, 15, 700); }));
        v->addWidget(homeLabel(
            l10n->docsOfferBodyIos(), [](const DesktopPalette& d) { return homeText(d.muted, 13); }, 3));
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        buttons->addWidget(libraryButton(
            l10n->docsOfferChooseFolder(), "docs-offer-choose-folder", "filled", [this] { chooseDeviceFolder(); }));
        buttons->addWidget(
            libraryButton(l10n->tasksBatteryDismiss(), "docs-offer-not-now", "text", [this] { dismissOffer(); }));
        buttons->addStretch(1);
        v->addLayout(buttons);
        // Inset as the slot above the list held it.
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("docs-offer-holder"));
        kit::column(holder, {20, 0, 20, 8})->addWidget(card);
        _offer = holder;
        placeOffer();
    }
    const bool device = deviceTabShown();
    // The browser is built the first time its tab is shown and then kept, so later switches merely
    // hide and show it.
    if (device && !_browser) {
        _browser = new DocumentsBrowser(20);
        static_cast<QVBoxLayout*>(_listPane->layout())->addWidget(_browser, 1);
    }
    if (_browser) {
        _browser->setVisible(device);
    }
    // The opposite of the browser's visibility: the two share the space below the tabs.
    _libraryPart->setVisible(!device);
}

void FilesScreen::placeOffer()
{
    // The card heads the list and scrolls away with it: above the list it
    // left a short window (960 by 600) one or two rows.
    if (!_offer) {
        return;
    }
    // Before the first body exists the card waits in _offerSlot. rebuildBody() calls this again
    // for each new body, and inserting the widget there takes it out of its former place.
    if (_bodyRows) {
        _bodyRows->insertWidget(0, _offer);
    } else {
        _offerSlot->addWidget(_offer);
    }
    _offer->show();
}

// A resize within one mode moves the panes and no more. Crossing the two-pane width rebuilds,
// because the title, back button, empty state and detail pane depend on the mode.
void FilesScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool wasTwo = _state.twoPane();
    layoutPanes();
    if (_started && wasTwo != _state.twoPane()) {
        rebuild();
    }
}

// Sets the mode in _state from the width, so it must run before anything that asks twoPane(). The
// constructor calls it too, which gives the first build a mode to go by.
void FilesScreen::layoutPanes()
{
    _state.setTwoPane(width() >= twoPaneFrom);
    const bool twoPane = _state.twoPane();
    _divider->setVisible(twoPane);
    _detailHost->setVisible(twoPane);
    auto* row = static_cast<QHBoxLayout*>(layout());
    if (twoPane) {
        // Two fifths of the width within 340 and 420: a width of 1000 gives 400, 800 gives 340
        // instead of 320, and 1200 gives 420 instead of 480.
        _listPane->setFixedWidth(std::clamp(int(width() * 0.4), 340, 420));
        row->setContentsMargins(0, 0, 0, 0);
    } else {
        // setFixedWidth set both the minimum and the maximum, so both have to be undone here or
        // the list would keep its two-pane width.
        _listPane->setMinimumWidth(0);
        _listPane->setMaximumWidth(onePaneMaxWidth);
        // Half of what is left over goes to each side: a window 200 px wider than onePaneMaxWidth
        // gets margins of 100, a narrower one gets none.
        const int side = std::max(0, (width() - onePaneMaxWidth) / 2);
        row->setContentsMargins(side, 0, side, 0);
    }
}

// Loads may overlap, as several notices can arrive close together. Each takes the next number, and
// a listing is published only while its number is the latest: if load 4 starts before load 3
// answers, the listing of load 3 is dropped.
void FilesScreen::load()
{
    const int generation = ++_generation;
    QCoro::connect(runLoad(QPointer<FilesScreen>(this), generation), this, [] {});
}

QCoro::Task<void> FilesScreen::runLoad(QPointer<FilesScreen> self, int generation)
{
    AppServices& services = AppScope::of(self);
    try {
        Listing listing = co_await listBoth(services.library(), services.storage());
        if (!self || generation != self->_generation) {
            co_return; // a newer load has started, or the screen is gone
        }
        // The paths are copied out now because publish() is given the entries by move.
        QStringList paths;
        paths.reserve(listing.entries.size());
        for (const LibraryEntry& e : listing.entries) {
            paths.append(e.file.file);
        }
        self->_state.publish(std::move(listing.entries), std::move(listing.folders));
        self->_shown.clear(); // positions in the old listing
        // The texts are cached by position in the listing. If they were kept, a new listing of the
        // same length would pass the size check in appendRows() and show another file's date and
        // size.
        self->_rowTexts.clear();
        if (CloudBackupService* cloud = services.cloud()) {
            cloud->refreshStates(paths);
        }
        // A full rebuild, since the folder chips, the counts and the detail pane may have changed
        // along with the rows.
        self->rebuild();
        emit self->loaded();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Orvel files not loaded: ") + describeError(std::current_exception());
        // A failed reload leaves the earlier listing on the screen. The error state is for the
        // case where no listing has arrived yet, and a failure of an outdated load does not raise
        // it.
        if (self && generation == self->_generation && !self->_state.entries()) {
            self->_state.loadFailedNow();
            self->rebuild();
        }
        if (self) {
            // Sent after a failure as well, so that whoever waits for a load to end is not left
            // waiting.
            emit self->loaded();
        }
    }
}

// Null while the host is blank or holds FileDetailEmpty.
FileDetailPane* FilesScreen::detailPane() const
{
    return _detailHost->findChild<FileDetailPane*>(QString(), Qt::FindDirectChildrenOnly);
}

// The order is that of the body's children, which may differ from the order on the screen: a row
// taken from the pool gets a new place in the layout but keeps its place among the children.
QList<QWidget*> FilesScreen::rows() const
{
    QList<QWidget*> out;
    if (!_body) {
        return out;
    }
    for (QWidget* w : _body->findChildren<QWidget*>(QStringLiteral("files-row"))) {
        // Rows kept back for reuse are not part of the list.
        if (!std::any_of(_spareRows.cbegin(), _spareRows.cend(), [w](const QWidget* spare) { return spare == w; })) {
            out.append(w);
        }
    }
    return out;
}

// Null for a path that is filtered out, and also for one whose row has not been built yet;
// moveActive() relies on the second case.
QWidget* FilesScreen::rowOf(const QString& path) const
{
    for (QWidget* w : rows()) {
        if (w->property("path").toString() == path) {
            return w;
        }
    }
    return nullptr;
}

// No value means all files, while an empty string is the key of the main folder. Folder header,
// chips and rows depend on this, hence the full rebuild.
void FilesScreen::setCurrentFolder(std::optional<QString> key)
{
    _state.setCurrentFolder(std::move(key));
    rebuild();
}

void FilesScreen::setFavoritesOnly(bool on)
{
    _state.setFavoritesOnly(on);
    rebuild();
}

void FilesScreen::setSort(Sort sort)
{
    _state.setSort(sort);
    rebuild();
}

void FilesScreen::setTypeFilter(std::optional<Type> type)
{
    _state.setTypeFilter(type);
    rebuild();
}

// Rebuilds the body alone, which moves the highlight and, through rebuildDetail(), exchanges the
// pane. The chips and the top row do not depend on the active file.
void FilesScreen::setActivePath(std::optional<QString> path)
{
    _state.setActivePath(std::move(path));
    rebuildBody();
}

// The first file selected turns the top row into the selection bar and gives the rows check boxes;
// taking away the last one turns both back. So the chrome and the body have to follow together.
void FilesScreen::toggleSelected(const QString& path)
{
    _state.toggleSelected(path);
    rebuildChrome();
    rebuildBody();
}

void FilesScreen::selectAll()
{
    _state.selectShown();
    rebuildChrome();
    rebuildBody();
}

void FilesScreen::clearSelection()
{
    _state.clearSelection();
    rebuildChrome();
    rebuildBody();
}

// Draws every part again from _state. The tabs come before the body, because rebuildTabs() may
// make a new offer card that rebuildBody() then carries into a fresh body.
void FilesScreen::rebuild()
{
    if (!_started) {
        return;
    }
    const auto l10n = catalogueOf(this);
    static_cast<KitLabel*>(_title)->setText(l10n->appFilesTitle());
    _search->setPlaceholderText(l10n->appSearchFiles());
    rebuildChrome();
    rebuildTabs();
    rebuildChips();
    clearLibrarySlot(_headerSlot);
    _folderHeader = nullptr;
    // All files (no key) and the main folder (not a user's key) have no header, since there is
    // nothing to rename or delete there.
    if (_state.currentFolder() && Folders::isUser(*_state.currentFolder())) {
        const QString key = *_state.currentFolder();
        _folderHeader = new QWidget;
        _folderHeader->setObjectName(QStringLiteral("files-folder-header"));
        auto* h = kit::row(_folderHeader, {}, 8);
        h->addWidget(new LibraryFolderGlyph);
        auto* name
            = homeLabel(Folders::userName(key), [](const DesktopPalette& d) { return homeText(d.text, 16, 700); });
        name->setObjectName(QStringLiteral("files-folder-name"));
        h->addWidget(name, 1);
        auto* options
            = libraryButton(QStringLiteral("⋯"), "files-folder-options", "text", [this, key] { folderOptions(key); });
        kit::setToolTipText(options, l10n->filesFolderOptions());
        options->setAccessibleName(l10n->filesFolderOptions());
        h->addWidget(options);
        _headerSlot->addWidget(_folderHeader);
    }
    rebuildBody();
}

// Fills the slot in one of three ways: the selection bar, the top row with favourites and sort,
// or, on the device tab, a row that has at most the back button.
void FilesScreen::rebuildChrome()
{
    if (!_started) {
        return;
    }
    clearLibrarySlot(_chromeSlot);
    const auto l10n = catalogueOf(this);
    _chrome = new QWidget;
    auto* h = kit::row(_chrome, {}, 8);
    if (selectionMode() && !deviceTabShown()) {
        _chrome->setObjectName(QStringLiteral("files-selection-bar"));
        auto* cancel = new RoundIconButton(
            KitIcon::close, l10n->filesCancelSelection(), [this] { clearSelection(); }, false, 36);
        cancel->setObjectName(QStringLiteral("files-cancel-selection"));
        h->addWidget(cancel);
        auto* count = homeLabel(l10n->filesSelectedCount(int(_state.selection().size())),
                                [](const DesktopPalette& d) { return homeText(d.text, 14, 700); });
        count->setObjectName(QStringLiteral("files-selected-count"));
        h->addWidget(count, 1);
        h->addWidget(libraryButton(l10n->filesSelectAll(), "files-select-all", "text", [this] { selectAll(); }));
        h->addWidget(
            libraryButton(l10n->uiActionMoveToFolder(), "files-move-selected", "filled", [this] { moveSelected(); }));
    } else {
        _chrome->setObjectName(QStringLiteral("files-top-row"));
        Navigator* navigator = Navigator::of(this);
        const bool canGoBack = navigator && navigator->depth() > 1;
        if (!_state.twoPane() || canGoBack) {
            auto* back = new RoundIconButton(
                KitIcon::chevronBack, l10n->appBackToDesk(),
                [this] {
                    // The depth is asked again at the click, as the route stack may have changed
                    // since the button was built.
                    if (Navigator* n = Navigator::of(this); n && n->depth() > 1) {
                        n->pop();
                    }
                },
                false, 36);
            back->setObjectName(QStringLiteral("files-back"));
            h->addWidget(back);
        }
        h->addStretch(1);
        // Favourites and sort act on the library list, so the row ends here for the device tab.
        if (deviceTabShown()) {
            _chromeSlot->addWidget(_chrome);
            return;
        }
        const DesktopPalette& d = homePalette(this);
        auto* favorites = new RoundIconButton(
            KitIcon::star, _state.favoritesOnly() ? l10n->appShowAllFiles() : l10n->appShowFavorites(),
            [this] { setFavoritesOnly(!_state.favoritesOnly()); }, false, 36,
            _state.favoritesOnly() ? std::optional<QColor>(d.accent) : std::nullopt);
        favorites->setObjectName(QStringLiteral("files-favorites"));
        favorites->setCheckable(true);
        favorites->setChecked(_state.favoritesOnly());
        h->addWidget(favorites);
        auto* sort = new RoundIconButton(KitIcon::swap, l10n->appSort(), {}, false, 36);
        sort->setObjectName(QStringLiteral("files-sort"));
        // Built without an action (its menu needs the button), which leaves it disabled.
        sort->setEnabled(true);
        connect(sort, &QAbstractButton::clicked, this, [this, sort] {
            const auto l = catalogueOf(this);
            // The menu works with plain numbers: each order goes in as its enum value and the
            // choice is cast back below. Closing the menu without a choice changes nothing.
            const QList<std::pair<int, QString>> items{{int(Sort::newest), l->appSortNewest()},
                {int(Sort::oldest), l->appSortOldest()}, {int(Sort::name), l->appSortName()},
                {int(Sort::size), l->appSortLargest()}};
            if (const std::optional<int> chosen =
                    chooseFromMenu(this, sort, QStringLiteral("files-sort-menu"), items, int(_state.sort()))) {
                setSort(Sort(*chosen));
            }
        });
        h->addWidget(sort);
    }
    _chromeSlot->addWidget(_chrome);
}

// Builds the whole strip anew, as the names, the counts and the lit chip can each change with a
// listing or a filter.
void FilesScreen::rebuildChips()
{
    clearLibrarySlot(_chipSlot);
    const auto l10n = catalogueOf(this);
    // Until the first listing is there, each count would read 0 and look like an empty library, so
    // the chips show their names alone.
    const bool counted = _state.entries().has_value();
    const QString localeCode = l10n->localeCode();
    // With a count of 12 the chip reads as the name, " · " and 12.
    auto label = [counted, localeCode](const l10n::LinePart& name, int count) {
        return counted ? l10n::joinIsolated(localeCode, {name, QString::number(count)}, QStringLiteral(" · "))
                       : name.text;
    };
    // The chips wrap onto more lines rather than hide past the pane's edge.
    auto* strip = new WrapRow(8, 8);
    strip->setObjectName(QStringLiteral("files-chips"));
    auto* h = strip;
    auto add = [&](FilterChip* chip, const QString& name) {
        chip->setObjectName(name);
        h->addWidget(chip);
    };
    add(new FilterChip(label(l10n::words(l10n->appFolderAll()), counted ? int(_state.entries()->size()) : 0),
                       !_state.currentFolder(), std::nullopt, [this] { setCurrentFolder(std::nullopt); }),
        QStringLiteral("files-chip-all"));
    // The main folder's key is the empty string. An optional without a value does not equal it, so
    // the chips for all files and for the main folder are not lit together.
    const QString main;
    add(new FilterChip(label(folderPart(*l10n, main), _state.countIn(main)), _state.currentFolder() == main,
                       std::nullopt, [this] { setCurrentFolder(QString()); }),
        QStringLiteral("files-chip-main"));
    for (const QString& key : _state.userFolders()) {
        // A user's folder gets a second action, its options sheet, which the chips for all files
        // and the main folder lack.
        auto* chip = new FilterChip(
            label(folderPart(*l10n, key), _state.countIn(key)), _state.currentFolder() == key, std::nullopt,
            [this, key] { setCurrentFolder(key); }, [this, key] { folderOptions(key); });
        chip->setProperty("folderKey", key);
        add(chip, QStringLiteral("files-chip-folder"));
    }
    auto* create = libraryButton(l10n->filesNewFolder(), "files-new-folder", nullptr, [this] { newFolder(); });
    create->setFixedHeight(32);
    h->addWidget(create);
    const std::tuple<Type, QString, const char*> types[] = {{Type::pdfs, l10n->uiFolderPdfs(), "files-chip-pdfs"},
        {Type::images, l10n->uiFolderImages(), "files-chip-images"},
        {Type::exports, l10n->uiFolderExports(), "files-chip-exports"}};
    // Counted in one pass: a type is read from the name's extension.
    std::array<int, 3> counts{};
    if (counted) {
        counts = _state.typeCounts();
    }
    for (const auto& [type, name, objectName] : types) {
        // The enum value is the index, so pdfs, images and exports must keep the values 0 to 2 in
        // whatever order typeCounts() fills the array.
        const int count = counts[std::size_t(type)];
        std::optional<QColor> dot;
        if (type != Type::exports) {
            // The colour is taken from the tag of a made-up file name, so the dot agrees with the
            // tag such files get elsewhere.
            dot = fileTag(this, type == Type::pdfs ? QStringLiteral("a.pdf") : QStringLiteral("a.png")).color;
        }
        const Type t = type;
        // A click on the lit chip clears the filter; a click on another one replaces it. The state
        // is read at the click, not when the chip is built.
        add(new FilterChip(
                label(l10n::words(name), count), _state.typeFilter() == type, dot,
                [this, t] { setTypeFilter(_state.typeFilter() == t ? std::nullopt : std::optional<Type>(t)); }),
            QString::fromLatin1(objectName));
    }
    _chips = strip;
    _chipSlot->addWidget(strip);
}

// Works out which entries are shown and brings the rows in line, either by passing the old rows
// through a pool or by making a fresh body. The detail pane follows at once, or after a pause
// while the user is typing. rebuilt() is emitted in both cases, possibly before the pane or the
// later pages are there.
void FilesScreen::rebuildBody(bool typing)
{
    if (!_started) {
        return;
    }
    const auto l10n = catalogueOf(this);
    // _shown holds positions in the listing, not entries, and _built tells how many of them are
    // dealt with. appendRows() goes on from there, so the two must be reset together.
    _state.fillShownPositions(_shown);
    _built = 0;
    // The same list again (a click, a selection, a new listing after a
    // rename, move or delete) builds at least the rows it had at once, so its
    // height and the scroll position hold; a new filter, search or sort starts
    // from a page.
    const QString view = _state.viewKey();
    const bool samePlace = view == _builtView;
    _builtView = view;
    const bool listing = _state.entries() && !_shown.isEmpty();
    // Old and new body must both be lists. One that held the skeleton, the error or an empty state
    // has no rows to give and is replaced.
    if (listing && _rowsBody && _body) {
        // The body stays and its rows go back to a pool, to be taken again
        // where they show the same: a search keystroke mostly keeps the rows
        // it had, and building and polishing new rows under the style sheet
        // is what a keystroke costs.
        dropSpareRows();
        int had = 0;
        // From the end, because takeAt() shifts the items behind it. The closing stretch has no
        // widget and the offer card has another name, so both stay in place.
        for (int i = _bodyRows->count() - 1; i >= 0; --i) {
            QWidget* host = _bodyRows->itemAt(i)->widget();
            if (host && host->objectName() == QLatin1String("files-row")) {
                delete _bodyRows->takeAt(i); // the layout's item, not the row
                _spareRows.insert(host->property("rowKey").toString(), host);
                ++had;
            }
        }
        // If 120 rows stood there and the view is the same, the first 120 positions are filled at
        // once. A new filter passes 0 and gets a page, plus the pool rows that follow it directly.
        appendRows(samePlace ? had : 0);
        // What the first rows did not take may still be taken by the rows of
        // the next turns; until then it is out of sight.
        for (QWidget* spare : std::as_const(_spareRows)) {
            spare->hide();
        }
    } else {
        // The pool's rows go with the old body.
        _spareRows.clear();
        const LibraryScrollBody fresh = freshScrollBody(_scroll, QStringLiteral("files-body"));
        _body = fresh.body;
        _bodyRows = fresh.rows;
        // Remembered for the next call, which may reuse this body only if it was made for rows.
        _rowsBody = listing;
        // Before anything else goes in, so that the card is the first item, and so that it has
        // left the old body before that is exchanged.
        placeOffer();
        fillBody(*l10n);
        // Must be the last item: rows are inserted at count() - 1, just before it. Without it each
        // new row would land above the last one.
        _bodyRows->addStretch(1);
        showScrollBody(_scroll, _body);
        appendRows();
    }
    if (typing) {
        _detailLater.start(); // a new pane per key would stall each key
    } else {
        // A pause still running from earlier keys is cancelled, since the pane is brought up to
        // date right here.
        _detailLater.stop();
        rebuildDetail();
    }
    emit rebuilt();
}

// The skeleton, the error or the empty state of a body without rows.
void FilesScreen::fillBody(const AppLocalizations& l10n)
{
    // No entries at all means the first listing is under way or has failed. An empty _shown with
    // entries means that the library, the folder or the filter has nothing to show.
    if (!_state.entries()) {
        if (_state.loadFailed()) {
            auto* error = ErrorState::create(this, [this] {
                // The flag goes first, so that the rebuild shows the skeleton while the new load
                // runs.
                _state.clearLoadFailed();
                rebuild();
                load();
            });
            error->setObjectName(QStringLiteral("files-error"));
            _bodyRows->addWidget(error);
        } else {
            auto* skeleton = new SkeletonList(6, true);
            skeleton->setObjectName(QStringLiteral("files-skeleton"));
            _bodyRows->addWidget(skeleton);
        }
    } else if (_shown.isEmpty()) {
        const QString title = _state.favoritesOnly() ? l10n.appNoFavoritesTitle() : l10n.appNothingHereTitle();
        // Beside the detail pane a short heading will do; alone, the list shows the icon, the
        // message and, outside the favourites, the actions for an empty library.
        if (_state.twoPane()) {
            auto* heading = homeLabel(title, [](const DesktopPalette& d) { return homeText(d.text, 15, 700); });
            heading->setObjectName(QStringLiteral("files-empty-heading"));
            auto* box = new QWidget;
            auto* l = kit::column(box, {20, 12, 20, 0});
            l->addWidget(heading);
            _bodyRows->addWidget(box);
        } else {
            auto* state = _state.favoritesOnly()
                ? new EmptyState(KitIcon::star, title, l10n.appNoFavoritesMessage())
                : new EmptyState(KitIcon::folder, title, l10n.appNothingHereMessage(), new EmptyLibraryActions(this));
            state->setObjectName(QStringLiteral("files-empty"));
            _bodyRows->addWidget(state);
        }
    }
}

// Goes on from _built. Each position gets a row from the pool if one with the same key waits
// there, otherwise a new one, until a page of rows is reached. Positions below atLeast are filled
// regardless of the page size.
void FilesScreen::appendRows(int atLeast)
{
    if (!_bodyRows || _built >= _shown.size()) {
        dropSpareRows();
        return;
    }
    const auto l10n = catalogueOf(this);
    const QString moreTip = l10n->appMoreActionsTooltip();
    const std::optional<LibraryEntry> active = activeEntry();
    const bool selecting = selectionMode();
    const qint64 minute = QDateTime::currentSecsSinceEpoch() / 60;
    // The cached texts hold as long as what they were made from: relative dates age with the
    // minute, words change with the language, and there must be one place for each entry. A
    // cleared cache has size 0 and is therefore made again here.
    if (minute != _rowTextsMinute || l10n->localeCode() != _rowTextsLocale
        || _rowTexts.size() != _state.entries()->size()) {
        _rowTexts = QList<RowText>(_state.entries()->size());
        _rowTextsMinute = minute;
        _rowTextsLocale = l10n->localeCode();
    }
    // At most a page of rows per turn; rows taken from the pool cost little,
    // so a run of them is taken whole.
    int added = 0;
    int i = _built;
    for (; i < _shown.size(); ++i) {
        const LibraryEntry& entry = shownAt(i);
        const QString path = entry.file.file;
        const bool highlighted = _state.highlighted(path, active);
        // _shown gives the place in the listing: if it holds 4 and 0, the first row uses the texts
        // of entry 4. Sorting or filtering thus does not disturb the cache.
        RowText& text = _rowTexts[_shown[i]];
        // A null key marks a place not filled yet, so texts are formatted just for the rows that
        // are reached.
        if (text.key.isNull()) {
            text.details =
                l10n::joinIsolated(l10n->localeCode(),
                                   {formatBytes(entry.file.size), l10n::words(formatRelativeDate(entry.file.modified))},
                                   QStringLiteral(" · "));
            // Joined with the null character, which a file path cannot contain, so different
            // fields do not run together into the same key.
            text.key = QStringList{path, entry.file.folder, QString::number(entry.file.size),
                entry.file.modified.toString(Qt::ISODateWithMs), text.details}
                           .join(QChar(0));
        }
        const QString& details = text.details;
        // Everything a row shows or acts on.
        const QString key = text.key + QChar(0) + moreTip + QChar(0)
            + QString::number(int(entry.favorite) | int(highlighted) << 1 | int(selecting) << 2);
        // take() also removes the row from the pool, so it cannot be used twice or dropped later.
        // Without a match it gives null and a new row is built below.
        if (QWidget* kept = _spareRows.take(key)) {
            if (kept->isHidden()) {
                kept->show();
            }
            _bodyRows->insertWidget(_bodyRows->count() - 1, kept);
            ++added;
            continue;
        }
        // Stops before building another row once a page is full and atLeast is reached. Pool rows
        // have moved on before this test, so they are taken even past a full page.
        if (added >= rowPage && i >= atLeast) {
            break;
        }
        ++added;
        QWidget* trailing = nullptr;
        if (selecting) {
            auto* check = new QCheckBox;
            check->setObjectName(QStringLiteral("files-row-check"));
            check->setChecked(_state.selection().contains(path));
            check->setAccessibleName(entry.file.name());
            // Connected to clicked, so that setting the box from code does not count as a choice
            // by the user.
            connect(check, &QCheckBox::clicked, this, [this, path] { toggleSelected(path); });
            trailing = check;
        } else {
            // The action keeps a copy of the entry, because the reference points into a listing
            // that the next load replaces, while the row may outlive it in the pool.
            auto* more = libraryButton(
                QStringLiteral("⋯"), "files-row-more", "text", [this, entry] { showActions(entry, std::nullopt); });
            kit::setToolTipText(more, l10n->appMoreActionsTooltip());
            more->setAccessibleName(l10n->appMoreActionsTooltip());
            trailing = more;
        }
        DeskFileRowActions actions;
        // The row's actions carry the path or a copy of the entry, not the position, which a new
        // sort or filter would make wrong.
        actions.onTap = [this, path] { tapRow(path); };
        actions.onLongPress = [this, path] { toggleSelected(path); };
        actions.onContextMenu = [this, entry](QPoint at) {
            // While files are being selected there is no menu for a single file.
            if (!selectionMode()) {
                showActions(entry, window()->mapToGlobal(at));
            }
        };
        auto* row = new DeskFileRow(path, details, actions, entry.favorite, trailing, new CloudRowMark(path));
        auto* host = new RowHost(row, highlighted);
        host->setObjectName(QStringLiteral("files-row"));
        // rowOf() finds the row by its path, and rebuildBody() files it in the pool under its key.
        host->setProperty("path", path);
        host->setProperty("active", highlighted);
        host->setProperty("rowKey", key);
        _bodyRows->insertWidget(_bodyRows->count() - 1, host);
    }
    // Set before the timer is started, since the next turn begins at this position.
    _built = i;
    if (_built < _shown.size()) {
        // The next rows in a later turn, while the list does not reach past the viewport.
        _moreRows.start();
    } else {
        // No further rows will come, so whatever is still in the pool matches nothing in the list.
        dropSpareRows();
    }
}

void FilesScreen::dropSpareRows()
{
    for (QWidget* spare : std::as_const(_spareRows)) {
        // Until it is deleted it is no row of the list.
        spare->setObjectName(QString());
        spare->hide();
        // Deleted later and not at once, because the call can come from a click on one of these
        // very rows: tapping a row changes its highlight, and its old widget ends up here.
        spare->deleteLater();
    }
    _spareRows.clear();
}

// FileDetailPane reads its file once. The time and the size are therefore part of the identity, so
// that a file rewritten under the same path gets a new pane.
QString FilesScreen::detailIdentity(const LibraryEntry& entry) const
{
    return QStringList{entry.file.file, entry.file.modified.toString(Qt::ISODateWithMs),
        QString::number(entry.file.size), entry.favorite ? QStringLiteral("1") : QStringLiteral("0")}
        .join(u'|');
}

// Compares what the pane should show with what it was last built for, and exchanges it on a
// difference alone. It can thus be called after each rebuild of the body.
void FilesScreen::rebuildDetail()
{
    if (!_state.twoPane()) {
        // Leaving two panes drops the pane once; the cleared identity makes the next wide layout
        // build it again.
        if (!_detailIdentity.isEmpty()) {
            clearLibrarySlot(static_cast<QVBoxLayout*>(_detailHost->layout()));
            _detailIdentity.clear();
        }
        return;
    }
    const std::optional<LibraryEntry> active = activeEntry();
    // Stays empty while the first listing is on its way: the host is then left blank instead of
    // saying that no file is chosen.
    QString identity;
    if (active) {
        identity = detailIdentity(*active);
    } else if (_state.entries() || _state.loadFailed()) {
        // Two values, because FileDetailEmpty has a variant for favourites, and switching to it
        // must count as a change.
        identity = _state.favoritesOnly() ? QStringLiteral("empty|favorites") : QStringLiteral("empty");
    }
    // Keeps the pane, with the pages it has rendered, through clicks, sorting and reloads that
    // leave the file as it was.
    if (identity == _detailIdentity) {
        return;
    }
    _detailIdentity = identity;
    auto* slot = static_cast<QVBoxLayout*>(_detailHost->layout());
    clearLibrarySlot(slot);
    if (active) {
        QPointer<FilesScreen> self(this);
        auto* pane = new FileDetailPane(
            *active,
            [self] {
                if (self) {
                    self->load();
                }
            },
            [self](QString renamed) {
                if (self) {
                    // The new name becomes the active path before the reload, otherwise the new
                    // listing would be searched for a name that no longer exists.
                    self->_state.setActivePath(renamed);
                    self->load();
                }
            },
            _detailHost);
        slot->addWidget(pane);
    } else if (!identity.isEmpty()) {
        slot->addWidget(new FileDetailEmpty(_state.favoritesOnly(), _detailHost));
    }
}

// In selection mode, or with the control modifier held, a click selects. Otherwise it makes the
// file active beside its pane, or opens it when there is no room for one.
void FilesScreen::tapRow(const QString& path)
{
    if (selectionMode() || (QGuiApplication::keyboardModifiers() & Qt::ControlModifier)) {
        toggleSelected(path);
    } else if (_state.twoPane()) {
        setActivePath(path);
    } else {
        openPath(path);
    }
    // Brings the keyboard focus back to the screen, so that the arrow keys, Delete and F2 reach
    // keyPressEvent() after a click.
    setFocus();
}

void FilesScreen::openPath(const QString& path)
{
    QCoro::connect(openDocument(QPointer<QWidget>(this), path), this, [] {});
}

// The point is global and comes from a context menu; the row's own button passes none.
void FilesScreen::showActions(const LibraryEntry& entry, std::optional<QPoint> at)
{
    LibraryActionOptions options;
    options.at = at;
    QPointer<FilesScreen> self(this);
    options.onChanged = [self] {
        if (self) {
            self->load();
        }
    };
    QCoro::connect(showLibraryActions(QPointer<QWidget>(this), entry, options), this, [] {});
}

// The target is found in _shown, the order on the screen, so that stepping follows the current
// sort and filter. No target leaves everything as it is.
void FilesScreen::moveActive(int step)
{
    const std::optional<QString> target = _state.stepTarget(_shown, step);
    if (!target) {
        return;
    }
    _state.setActivePath(*target);
    rebuildBody();
    // The target may lie beyond the rows built so far: with 50 rows built and position 70 wanted,
    // pages are added at once, without waiting for the timer, until its row exists or the list
    // ends.
    while (!rowOf(*target) && _built < _shown.size()) {
        appendRows();
    }
    if (QWidget* row = rowOf(*target)) {
        // Keeps 40 px free above or below the row, so that part of its neighbour shows where the
        // next step leads.
        _scroll->ensureWidgetVisible(row, 0, 40);
    }
}

void FilesScreen::deleteActive()
{
    const QString path = keyTarget().value_or(QString());
    if (path.isEmpty()) {
        return;
    }
    // The lambda captures nothing on purpose of lifetime: parameters are kept in the coroutine's
    // frame, whereas captures would go with the lambda object when this method returns, before the
    // dialog is answered.
    auto remove = [](QPointer<FilesScreen> self, QString file) -> QCoro::Task<void> {
        const QPointer<QWidget> context(self.data());
        co_await tellFailure(context, deleteLibraryFile(context, file));
    };
    QCoro::connect(remove(QPointer<FilesScreen>(this), path), this, [] {});
}

void FilesScreen::renameActive()
{
    const QString path = keyTarget().value_or(QString());
    if (path.isEmpty()) {
        return;
    }
    auto rename = [](QPointer<FilesScreen> self, QString file) -> QCoro::Task<void> {
        const std::optional<QString> renamed = co_await renameLibraryFile(QPointer<QWidget>(self.data()), file);
        if (renamed && self) {
            // Moves the active mark to the new name, so that the file stays active when the
            // listing shows it under that name. A cancelled rename gives no name and changes
            // nothing.
            self->_state.setActivePath(*renamed);
        }
    };
    QCoro::connect(rename(QPointer<FilesScreen>(this), path), this, [] {});
}

void FilesScreen::keyPressEvent(QKeyEvent* event)
{
    // The keys below act on library rows, which are out of sight on the device tab.
    if (deviceTabShown()) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Down:
        moveActive(1);
        return;
    case Qt::Key_Up:
        moveActive(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (const QString path = keyTarget().value_or(QString()); !path.isEmpty()) {
            openPath(path);
        }
        return;
    case Qt::Key_Delete:
        deleteActive();
        return;
    case Qt::Key_F2:
        renameActive();
        return;
    case Qt::Key_Escape:
        // Escape is used up only while something is selected. Otherwise it goes on to QWidget,
        // which lets the parent have it.
        if (selectionMode()) {
            clearSelection();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

// ---- Folder flows ----

void FilesScreen::newFolder()
{
    QCoro::connect(runNewFolder(QPointer<FilesScreen>(this)), this, [] {});
}

QCoro::Task<void> FilesScreen::runNewFolder(QPointer<FilesScreen> self)
{
    const std::optional<QString> key = co_await createFolderDialog(QPointer<QWidget>(self.data()));
    if (key && self) {
        // The new key goes straight into the state, and the chips are drawn again without a
        // reload.
        self->_state.folderCreated(*key);
        self->rebuild();
    }
}

void FilesScreen::folderOptions(const QString& key)
{
    QCoro::connect(runFolderOptions(QPointer<FilesScreen>(this), key), this, [] {});
}

QCoro::Task<void> FilesScreen::runFolderOptions(QPointer<FilesScreen> self, QString key)
{
    if (!self) {
        co_return;
    }
    const auto l10n = catalogueOf(self);
    QDialog* sheet = makeSheet(self, Folders::userName(key));
    sheet->setProperty("orvelSheetKind", QStringLiteral("folderOptions"));
    // Holds 0 until a button sets 1 for rename or 2 for delete, so a sheet that is merely closed
    // does nothing. It is shared because the buttons' lambdas and this coroutine each need it.
    auto choice = std::make_shared<int>(0);
    auto* rename = new QPushButton(kit::asWritten(l10n->uiActionRename()));
    rename->setObjectName(QStringLiteral("files-folder-rename"));
    rename->setProperty("orvelButton", QStringLiteral("text"));
    auto* remove = new QPushButton(kit::asWritten(l10n->pdfOrganizeDelete()));
    remove->setObjectName(QStringLiteral("files-folder-delete"));
    remove->setProperty("orvelButton", QStringLiteral("destructive"));
    QObject::connect(rename, &QPushButton::clicked, rename,
        [rename, choice] { chooseIfCurrent(rename, [choice] { *choice = 1; }); });
    QObject::connect(remove, &QPushButton::clicked, remove,
        [remove, choice] { chooseIfCurrent(remove, [choice] { *choice = 2; }); });
    sheet->layout()->addWidget(rename);
    sheet->layout()->addWidget(remove);
    co_await runSheet(QPointer<QWidget>(self.data()), sheet);
    if (!self) {
        co_return;
    }
    // Acted on after the sheet has ended, so that the next dialog does not open on top of it.
    if (*choice == 1) {
        self->renameFolder(key);
    } else if (*choice == 2) {
        self->deleteFolder(key);
    }
}

void FilesScreen::renameFolder(const QString& key)
{
    QCoro::connect(runRenameFolder(QPointer<FilesScreen>(this), key), this, [] {});
}

QCoro::Task<void> FilesScreen::runRenameFolder(QPointer<FilesScreen> self, QString key)
{
    if (!self) {
        co_return;
    }
    const auto l10n = catalogueOf(self);
    PromptOptions options;
    options.initialValue = Folders::userName(key);
    options.label = l10n->filesFolderNameLabel();
    const std::optional<QString> name
        = co_await promptText(QPointer<QWidget>(self.data()), l10n->filesRenameFolder(), options);
    // The dialog may be cancelled, or the screen may go while it is open; both end the flow before
    // the library is touched.
    if (!name || !self) {
        co_return;
    }
    LibraryService* library = AppScope::of(self).library();
    // The library's change notice may reload the listing before the answer
    // arrives, and that reload drops the old key as gone.
    const bool wasCurrent = self->_state.currentFolder() == key;
    const std::optional<QString> newKey =
        co_await valueOrTellFailure(QPointer<QWidget>(self.data()), library->renameFolder(key, *name));
    // Without a new key the rename failed and the state stays as it is. folderRenamed() also
    // decides whether there is anything to draw again.
    if (newKey && self && self->_state.folderRenamed(key, *newKey, wasCurrent)) {
        self->rebuild();
    }
}

void FilesScreen::deleteFolder(const QString& key)
{
    // The count is taken when the flow starts and decides which question is asked.
    QCoro::connect(runDeleteFolder(QPointer<FilesScreen>(this), key, _state.countIn(key)), this, [] {});
}

// A folder with files offers three ways: cancel, delete the files too, or move them back. An empty
// one asks a plain confirmation. Each wait is followed by a check that the screen still exists
// before it is used.
QCoro::Task<void> FilesScreen::runDeleteFolder(QPointer<FilesScreen> self, QString key, int count)
{
    if (!self) {
        co_return;
    }
    const auto l10n = catalogueOf(self);
    const QString title = l10n->filesDeleteFolderTitle(Folders::userName(key));
    // Turns false only after the user has chosen to delete the files and confirmed it. For an
    // empty folder it stays true.
    bool moveBack = true;
    if (count > 0) {
        QDialog* sheet = makeSheet(self, title);
        sheet->setProperty("orvelSheetKind", QStringLiteral("deleteFolder"));
        auto* message = new PlainLabel(l10n->filesDeleteFolderMessage(count));
        message->setObjectName(QStringLiteral("files-delete-folder-message"));
        message->setWordWrap(true);
        sheet->layout()->addWidget(message);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new QPushButton(kit::asWritten(l10n->imgCancel()));
        cancel->setProperty("orvelButton", QStringLiteral("text"));
        auto* withFiles = new QPushButton(kit::asWritten(l10n->filesDeleteFolderAndFiles()));
        withFiles->setProperty("orvelButton", QStringLiteral("destructive"));
        auto* back = new QPushButton(kit::asWritten(l10n->filesMoveFilesBack()));
        back->setProperty("orvelButton", QStringLiteral("filled"));
        QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
        // A dialog that is rejected or accepted ends with 0 or 1, so 2 and 3 cannot be mistaken
        // for closing the sheet.
        QObject::connect(withFiles, &QPushButton::clicked, sheet, [sheet] { sheet->done(2); });
        QObject::connect(back, &QPushButton::clicked, sheet, [sheet] { sheet->done(3); });
        buttons->addWidget(cancel);
        buttons->addWidget(withFiles);
        buttons->addWidget(back);
        static_cast<QVBoxLayout*>(sheet->layout())->addLayout(buttons);
        const int answer = co_await runSheet(QPointer<QWidget>(self.data()), sheet);
        if (!self || (answer != 2 && answer != 3)) {
            co_return;
        }
        // Deleting the files as well gets a second question; moving them back goes ahead without
        // one.
        if (answer == 2) {
            ConfirmOptions confirmOptions;
            confirmOptions.message = l10n->filesDeleteFilesMessage();
            confirmOptions.confirmLabel = l10n->pdfOrganizeDelete();
            confirmOptions.destructive = true;
            const bool sure
                = co_await confirm(QPointer<QWidget>(self.data()), l10n->filesDeleteFilesTitle(), confirmOptions);
            if (!sure) {
                co_return;
            }
            moveBack = false;
        }
    } else {
        ConfirmOptions confirmOptions;
        confirmOptions.confirmLabel = l10n->pdfOrganizeDelete();
        confirmOptions.destructive = true;
        const bool sure = co_await confirm(QPointer<QWidget>(self.data()), title, confirmOptions);
        if (!sure) {
            co_return;
        }
    }
    // Covers the confirmations above, during which the screen may have gone; the scope is looked
    // up through it next.
    if (!self) {
        co_return;
    }
    LibraryService* library = AppScope::of(self).library();
    auto deleting = library->deleteFolder(key, moveBack);
    const bool deleted = co_await tellFailure(QPointer<QWidget>(self.data()), std::move(deleting));
    if (deleted && self && self->_state.folderDeleted(key)) {
        self->rebuild();
    }
}

void FilesScreen::moveSelected()
{
    // A copy of the selection, so that the dialog works on the files chosen at this moment even if
    // the selection changes while it is open.
    const QList<LibraryFile> files = _state.selectedFiles();
    if (!files.isEmpty()) {
        QCoro::connect(runMoveSelected(QPointer<FilesScreen>(this), files), this, [] {});
    }
}

QCoro::Task<void> FilesScreen::runMoveSelected(QPointer<FilesScreen> self, QList<LibraryFile> files)
{
    const auto moved = co_await showMoveToFolder(QPointer<QWidget>(self.data()), files);
    // A move that was cancelled keeps the selection, so the user can try again with the same
    // files.
    if (moved && self) {
        self->clearSelection();
    }
}

// Makes the screen reachable in two ways: as the workspace's files destination, with a new screen
// for each request, and from the command screen, which pushes that same destination. It has to run
// before either is used.
void registerFilesScreen()
{
    setDestinationScreen(
        WorkspaceDestination::files, [](std::optional<ToolCategory>) -> QWidget* { return new FilesScreen; });
    // The command screen's library row opens this browser.
    CommandScreen::setOpenFiles([](QWidget* context) {
        // Where the context has no navigator above it, the request does nothing.
        if (Navigator* navigator = Navigator::of(context)) {
            navigator->push(destinationRoute(WorkspaceDestination::files));
        }
    });
}

} // namespace orvel
