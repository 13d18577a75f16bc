/*
 * Shows the documents of the index as a scrolling list under a search field, sort menu, kind chips
 * and a status line. Filling starts at the first show; after that a change of the index, kind or
 * language runs rebuild, while typing or sorting remakes the body alone. rebuildBody stores a
 * fresh query in _shown, and appendRows turns it into rows slice by slice, with _built as the
 * count so far. A row's open and action commands first resolve its entry to a file, in coroutines
 * that hold the browser by QPointer because it may close while they wait.
 */
#include "screens/library/documents_browser.h"

#include "core/async_tasks.h"
#include "core/formatters.h"
#include "l10n/joined_line.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/home/home_paint.h"
#include "screens/library/filter_chip.h"
#include "screens/library/library_parts.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/desk_file_row.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/file_tag.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/label_text.h"
#include "ui/kit/language_change.h"
#include "ui/kit/mono_label.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/skeleton_tile.h"
#include "ui/library/file_actions.h"
#include "ui/library/sheet.h"
#include "ui/library/tool_picker.h"
#include "ui/theme/desktop_palette.h"
#include "ui/workspace/open_file.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace orvel {

namespace {

// A row's frame with the list's horizontal inset.
class DocsRowHost : public QWidget {
public:
    DocsRowHost(QWidget* row, int inset)
    {
        // The margin is the inset less 10 on both sides, so an inset of 28 leaves 18; the inset
        // has to be at least 10 for the margin not to turn negative.
        auto* layout = kit::row(this, {inset - 10, 0, inset - 10, 0});
        layout->addWidget(row);
    }
};

// The second line of a row: the parts that apply, joined.
QString docsDetails(const DocEntry& entry, const QString& localeCode)
{
    // A size or time of zero counts as unknown and is left out, as is an empty place. Joining the
    // collected parts afterwards means a missing one leaves no stray separator.
    QList<l10n::LinePart> parts;
    if (entry.size > 0) {
        parts << formatBytes(entry.size);
    }
    if (entry.modified > 0) {
        parts << l10n::words(formatRelativeDate(QDateTime::fromMSecsSinceEpoch(entry.modified)));
    }
    if (!entry.place.isEmpty()) {
        parts << entry.place;
    }
    return l10n::joinIsolated(localeCode, parts, QStringLiteral(" · "));
}

// The folders sheet's content; rebuilt at every change of the index.
class DocumentsManageSheet : public QWidget {
public:
    DocumentsManageSheet(DocumentsService* documents, QWidget* parent)
        : QWidget(parent)
        , _documents(documents)
    {
        setObjectName(QStringLiteral("docs-manage-sheet"));
        _rows = kit::column(this, {}, 8);
        // The rows follow this signal alone: neither the switch nor a remove button touches the
        // list itself, they just tell the service.
        connect(documents, &DocumentsService::changed, this, [this] { rebuild(); });
        rebuild();
    }

private:
    void rebuild()
    {
        clearLibrarySlot(_rows);
        const auto l10n = catalogueOf(this);
        if (!_documents->folders().isEmpty()) {
            auto* hidden = new QCheckBox(kit::asWritten(l10n->docsShowHidden()));
            hidden->setObjectName(QStringLiteral("docs-show-hidden"));
            // Set before the connect below, so that restoring the stored state does not fire
            // toggled and write the value back to the service.
            hidden->setChecked(_documents->showHidden());
            DocumentsService* documents = _documents;
            connect(hidden, &QCheckBox::toggled, this, [documents](bool on) { documents->setShowHidden(on); });
            _rows->addWidget(hidden);
        }
        for (const DocFolder& folder : _documents->folders()) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("docs-folder-row"));
            row->setProperty("uri", folder.uri);
            auto* h = kit::row(row, {}, 10);
            h->addWidget(new LibraryFolderGlyph);
            auto* label = homeLabel(folder.label, [](const DesktopPalette& d) { return homeText(d.text, 14, 600); });
            label->setObjectName(QStringLiteral("docs-folder-label"));
            h->addWidget(label, 1);
            // The button's closure outlives this loop pass, so it keeps its own copy of the folder
            // and a guarded pointer to the sheet.
            QPointer<DocumentsManageSheet> self(this);
            auto* remove = new RoundIconButton(
                KitIcon::close, l10n->appRemove(),
                [self, folder] {
                    if (self) {
                        unawaited(removeAfterConfirm(self, self->_documents, folder), QStringLiteral("documents"));
                    }
                },
                false, 32);
            remove->setObjectName(QStringLiteral("docs-folder-remove"));
            h->addWidget(remove);
            _rows->addWidget(row);
        }
        _rows->addStretch(1);
    }

    // Static, with what it needs passed by value: the parameters live in the coroutine's frame, so
    // they stay valid if a rebuild deletes the clicked button or the sheet closes during the
    // question. The sheet is checked again after the answer; once it has gone, even a yes removes
    // nothing.
    static QCoro::Task<void> removeAfterConfirm(
        QPointer<DocumentsManageSheet> self, DocumentsService* documents, DocFolder folder)
    {
        const auto l10n = catalogueOf(self);
        ConfirmOptions options;
        options.message = l10n->docsRemoveFolderMessage(folder.label);
        options.confirmLabel = l10n->appRemove();
        options.destructive = true;
        const bool confirmed = co_await confirm(QPointer<QWidget>(self.data()), l10n->docsRemoveFolderTitle(), options);
        if (confirmed && self) {
            co_await documents->removeFolder(folder);
        }
    }

    DocumentsService* _documents;
    QVBoxLayout* _rows;
};

} // namespace

// Builds the fixed frame from top to bottom: search row, chip slot, status line, scroll area. The
// search hint and the icon buttons' names stay empty here; they come from the catalogue at the
// first show and again after a language switch.
DocumentsBrowser::DocumentsBrowser(int inset, QWidget* parent)
    : QWidget(parent)
    , _inset(inset)
{
    setObjectName(QStringLiteral("DocumentsBrowser"));
    // Lets the browser itself take the focus by click or Tab, so F5 reaches keyPressEvent when no
    // child has it.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = kit::column(this, {}, 12);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(inset, 0, inset, 0);
    top->setSpacing(8);
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("docs-search"));
    _search->setClearButtonEnabled(true);
    // Queries again at each change of the text, without a delay; before the first show rebuildBody
    // returns at once.
    connect(_search, &QLineEdit::textChanged, this, [this] { rebuildBody(); });
    top->addWidget(_search, 1);
    column->addLayout(top);
    auto* manage = new RoundIconButton(
        KitIcon::folder, QString(),
        [this] {
            unawaited(showDocumentsManageSheet(QPointer<QWidget>(this), documents()), QStringLiteral("documents"));
        },
        false, 36);
    manage->setObjectName(QStringLiteral("docs-manage"));
    top->addWidget(manage);
    auto* sortButton = new RoundIconButton(KitIcon::swap, QString(), {}, false, 36);
    sortButton->setObjectName(QStringLiteral("docs-sort"));
    // Built without an action (its menu needs the button), which leaves it disabled.
    sortButton->setEnabled(true);
    connect(sortButton, &QAbstractButton::clicked, this, [this, sortButton] {
        const auto l = catalogueOf(this);
        const QList<std::pair<int, QString>> items{{int(DocSort::newest), l->appSortNewest()},
            {int(DocSort::name), l->appSortName()}, {int(DocSort::size), l->appSortLargest()}};
        // The current sort goes in as the marked item, and the enum travels as an int both ways.
        // Without a choice the order stays as it is.
        if (const std::optional<int> chosen
            = chooseFromMenu(this, sortButton, QStringLiteral("docs-sort-menu"), items, int(_sort))) {
            setSort(DocSort(*chosen));
        }
    });
    top->addWidget(sortButton);

    _chipSlot = insetSlot(column, inset);

    _status = new MonoLabel(QString());
    _status->setObjectName(QStringLiteral("docs-status"));
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(inset, 0, inset, 0);
    statusRow->addWidget(_status);
    column->addLayout(statusRow);

    // appendRows serves as the callback for more rows. It may be called at any moment, since it
    // returns at once when there is no list yet or all rows are built.
    _scroll = pagedScrollArea(QStringLiteral("docs-scroll"), this, [this] { appendRows(); });
    column->addWidget(_scroll, 1);
}

DocumentsBrowser::~DocumentsBrowser() = default;

// Looked up from the scope at first use and kept, so later calls return the same pointer.
DocumentsService* DocumentsBrowser::documents()
{
    if (!_documents) {
        _documents = AppScope::of(this).documents();
    }
    return _documents;
}

// The first show does the start; later ones stop at the flag. The flag has to be set before
// rebuild, which does nothing without it, and the changed signal is connected before runStart so
// that changes made by the load are seen.
void DocumentsBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started) {
        return;
    }
    _started = true;
    connect(documents(), &DocumentsService::changed, this, [this] { rebuild(); });
    // Finds the two buttons by object name, as no member points to them; the names must match
    // those given in the constructor.
    const auto relabel = [this] {
        const auto l10n = catalogueOf(this);
        for (auto* button : findChildren<RoundIconButton*>()) {
            if (button->objectName() == QLatin1String("docs-manage")) {
                kit::setToolTipText(button, l10n->docsManage());
                button->setAccessibleName(l10n->docsManage());
            } else if (button->objectName() == QLatin1String("docs-sort")) {
                kit::setToolTipText(button, l10n->appSort());
                button->setAccessibleName(l10n->appSort());
            }
        }
    };
    relabel();
    // The rows, chips and status are made from the catalogue: a switch makes
    // them again, so the browser never shows two languages at once.
    whenLanguageChanges(this, [this, relabel] {
        relabel();
        rebuild();
    });
    rebuild();
    unawaited(runStart(QPointer<DocumentsBrowser>(this)), QStringLiteral("documents browser"));
}

// Loads the stored index, then refreshes it without the force flag that F5 passes. The service
// pointer is taken before the first wait, so it can be used without the browser afterwards, and
// self is tested after both waits. A failed scan is told as a short notice and the list already
// shown stays.
QCoro::Task<void> DocumentsBrowser::runStart(QPointer<DocumentsBrowser> self)
{
    DocumentsService* docs = self->documents();
    co_await docs->load();
    if (!self) {
        co_return;
    }
    co_await docs->refresh();
    if (self && docs->scanFailed()) {
        showSnack(QPointer<QWidget>(self.data()), catalogueOf(self)->docsRefreshFailed());
    }
}

void DocumentsBrowser::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5) {
        refresh();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DocumentsBrowser::refresh()
{
    unawaited(documents()->refresh(true), QStringLiteral("documents browser"));
}

// No group means all kinds. The chips are made again too, because their selected state depends on
// the group; setSort can leave them alone.
void DocumentsBrowser::setGroup(std::optional<DocGroup> group)
{
    _group = group;
    rebuild();
}

void DocumentsBrowser::setSort(DocSort sort)
{
    _sort = sort;
    rebuildBody();
}

void DocumentsBrowser::rebuild()
{
    if (!_started) {
        return;
    }
    _search->setPlaceholderText(catalogueOf(this)->docsSearchHint());
    rebuildChips();
    rebuildBody();
}

void DocumentsBrowser::rebuildChips()
{
    clearLibrarySlot(_chipSlot);
    const auto l10n = catalogueOf(this);
    auto* strip = new WrapRow(8, 8);
    strip->setObjectName(QStringLiteral("docs-chips"));
    // The sample names serve to ask for the tag colour of each kind, so a chip matches the tags of
    // its files. The last group has no single tag and takes the text colour.
    const std::tuple<DocGroup, QString, QColor> kinds[] = {
        {DocGroup::pdf, QStringLiteral("PDF"), fileTag(this, QStringLiteral("a.pdf")).color},
        {DocGroup::word, l10n->docsTypeWord(), fileTag(this, QStringLiteral("a.docx")).color},
        {DocGroup::excel, l10n->docsTypeExcel(), fileTag(this, QStringLiteral("a.xlsx")).color},
        {DocGroup::powerpoint, l10n->docsTypePowerPoint(), fileTag(this, QStringLiteral("a.pptx")).color},
        {DocGroup::other, l10n->docsTypeOther(), homePalette(this).text},
    };
    for (const auto& [kind, label, color] : kinds) {
        const DocGroup k = kind;
        auto* chip = new FilterChip(label, _group == kind, color,
                                    [this, k] { setGroup(_group == k ? std::nullopt : std::optional<DocGroup>(k)); });
        chip->setObjectName(QStringLiteral("docs-chip"));
        chip->setProperty("group", int(kind));
        strip->addWidget(chip);
    }
    _chipSlot->addWidget(strip);
}

void DocumentsBrowser::rebuildBody()
{
    if (!_started) {
        return;
    }
    const auto l10n = catalogueOf(this);
    DocumentsService* docs = documents();
    // The body is replaced whole and _built starts at zero with it. Changing _body also disarms a
    // timer that appendRows queued for the former body.
    const LibraryScrollBody fresh = freshScrollBody(_scroll, QStringLiteral("docs-body"));
    _body = fresh.body;
    _bodyRows = fresh.rows;
    _built = 0;
    // An unset _shown means that the index has not loaded, an empty list that nothing matched. The
    // branches below rely on the difference.
    _shown.reset();
    if (docs->loaded()) {
        _shown = docs->query(_group, _sort, _search->text());
    }
    // A running scan takes precedence over the count, and an empty text hides the label so it
    // takes no room.
    if (docs->scanning()) {
        _status->setText(l10n->docsScanning());
    } else if (_shown && !_shown->isEmpty()) {
        _status->setText(l10n->docsCount(int(_shown->size())));
    } else {
        _status->setText(QString());
    }
    _status->setVisible(!_status->text().isEmpty());
    // An empty result during a scan still shows the skeleton, since documents may yet turn up; the
    // empty state with its add button waits until the scan is over.
    if (!_shown || (_shown->isEmpty() && docs->scanning())) {
        auto* skeleton = new SkeletonList(6, true);
        skeleton->setObjectName(QStringLiteral("docs-skeleton"));
        _bodyRows->addWidget(skeleton);
    } else if (_shown->isEmpty()) {
        DocumentsService* service = docs;
        auto* add = libraryButton(l10n->docsAddFolder(), "docs-empty-add-folder", "filled",
            [service] { unawaited(service->addFolder(), QStringLiteral("documents")); });
        auto* state = new EmptyState(KitIcon::document, l10n->docsEmptyTitle(), l10n->docsEmptyMessageIos(), add);
        state->setObjectName(QStringLiteral("docs-empty"));
        _bodyRows->addWidget(state);
    }
    // The stretch must be in place before appendRows, which inserts above the layout's last item.
    // It also keeps a short list at the top.
    _bodyRows->addStretch(1);
    showScrollBody(_scroll, _body);
    appendRows();
    emit rebuilt();
}

// Builds the next slice of at most rowPage rows: 30 documents come as 0 to 11, 12 to 23 and 24 to
// 29.
void DocumentsBrowser::appendRows()
{
    if (!_bodyRows || !_shown || _built >= _shown->size()) {
        return;
    }
    const auto l10n = catalogueOf(this);
    const int end = std::min<int>(int(_shown->size()), _built + rowPage);
    for (int i = _built; i < end; ++i) {
        // Copied, because the closures below live on after rebuildBody has reset _shown.
        const DocEntry entry = (*_shown)[i];
        auto* more = libraryButton(QStringLiteral("⋯"), "docs-row-more", "text", [this, entry] { showActions(entry); });
        kit::setToolTipText(more, l10n->appMoreActionsTooltip());
        more->setAccessibleName(l10n->appMoreActionsTooltip());
        DeskFileRowActions actions;
        actions.onTap = [this, entry] { open(entry); };
        actions.onLongPress = [this, entry] { showActions(entry); };
        // The point arrives in window coordinates, hence the mapping through the window; the long
        // press and the more button give no point.
        actions.onContextMenu = [this, entry](QPoint at) { showActions(entry, window()->mapToGlobal(at)); };
        // The row names its tag and title after the entry's name, not its location.
        auto* row = new DeskFileRow(entry.name, docsDetails(entry, l10n->localeCode()), actions, false, more);
        auto* host = new DocsRowHost(row, _inset);
        host->setObjectName(QStringLiteral("docs-row"));
        host->setProperty("location", entry.location);
        _bodyRows->insertWidget(_bodyRows->count() - 1, host);
    }
    _built = end;
    if (_built < _shown->size()) {
        QPointer<QWidget> body(_body);
        // Waits a turn so the layout can update the scroll range, then adds a slice while less
        // than 400 pixels remain below the view. This repeats until the view is filled or the list
        // ends. A timer left from a replaced body finds that _body differs and stops.
        QTimer::singleShot(0, this, [this, body] {
            QScrollBar* bar = _scroll->verticalScrollBar();
            if (body && body == _body && bar->maximum() - bar->value() < 400) {
                appendRows();
            }
        });
    }
}

QList<QWidget*> DocumentsBrowser::rows() const
{
    QList<QWidget*> out;
    if (_body) {
        for (QWidget* w : _body->findChildren<QWidget*>(QStringLiteral("docs-row"), Qt::FindDirectChildrenOnly)) {
            out << w;
        }
    }
    return out;
}

// Gives the file for an entry, or nothing once the failure has been told, so callers just stop on
// an empty result. The browser must be alive at the call; it may go during the waits.
QCoro::Task<std::optional<QString>> DocumentsBrowser::resolve(QPointer<DocumentsBrowser> self, DocEntry entry)
{
    DocumentsService* docs = self->documents();
    // A co_await is not allowed inside a catch block, so the exception is kept here and shown
    // after it.
    std::exception_ptr failure;
    try {
        auto result = co_await docs->fileFor(entry);
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    // A recent entry that no longer resolves is dropped from the index, even if the browser has
    // closed meanwhile; entries of other sources stay.
    if (entry.source == DocSource::recent) {
        docs->forget(entry);
    }
    if (self) {
        co_await showErrorDialog(QPointer<QWidget>(self.data()), failure);
    }
    co_return std::nullopt;
}

void DocumentsBrowser::open(const DocEntry& entry)
{
    unawaited(runOpen(QPointer<DocumentsBrowser>(this), entry), QStringLiteral("documents browser"));
}

// Takes the entry by value, as the caller's reference may end at the first wait.
QCoro::Task<void> DocumentsBrowser::runOpen(QPointer<DocumentsBrowser> self, DocEntry entry)
{
    const std::optional<QString> file = co_await resolve(self, entry);
    if (file && self) {
        co_await openFile(QPointer<QWidget>(self.data()), *file);
    }
}

void DocumentsBrowser::showActions(const DocEntry& entry, std::optional<QPoint> at)
{
    unawaited(runActions(QPointer<DocumentsBrowser>(this), entry, at), QStringLiteral("documents browser"));
}

QCoro::Task<void> DocumentsBrowser::runActions(
    QPointer<DocumentsBrowser> self, DocEntry entry, std::optional<QPoint> at)
{
    // Resolved before the menu opens, because the tool shortcuts are chosen by the actual file.
    const std::optional<QString> file = co_await resolve(self, entry);
    if (!file || !self) {
        co_return;
    }
    FileActionOptions options;
    options.at = at;
    options.extra = toolShortcutsFor(self, *file) + toolPickerActionFor(self, *file);
    co_await showFileActions(QPointer<QWidget>(self.data()), *file, options);
}

// The service is brought up to date first, so the sheet starts with the loaded folders. The
// context is tested after the load, since its window may have closed by then; the access check
// runs either way.
QCoro::Task<void> showDocumentsManageSheet(QPointer<QWidget> context, DocumentsService* documents)
{
    co_await documents->load();
    documents->checkAccess();
    if (!context) {
        co_return;
    }
    QDialog* sheet = makeSheet(context, catalogueOf(context)->docsManage());
    sheet->setObjectName(QStringLiteral("docs-manage-dialog"));
    sheet->layout()->addWidget(new DocumentsManageSheet(documents, sheet));
    co_await runSheet(context, sheet);
}

} // namespace orvel
