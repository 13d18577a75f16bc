#include "screens/shared/shared_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/library/open_document.h"
#include "screens/shared/shared_cards.h"
#include "screens/signing/inbox_sign_screen.h"
#include "screens/signing/journey_screen.h"
#include "services/jobs/job_context.h"
#include "services/library/shared_documents_service.h"
#include "services/platform/picker_service.h"
#include "services/signing/inbox_service.h"
#include "services/signing/notifications_service.h"
#include "services/signing/sign_request_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/centered_column.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/error_state.h"
#include "ui/kit/key_button.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/mono_label.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/skeleton_tile.h"
#include "ui/library/file_actions.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/style_builders.h"

#include <QCursor>

#include <cmath>
#include <utility>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orvel {

namespace {

// How close to the end of the list the next page of sent requests is asked for.
constexpr int pagingReach = 600;

// Each remote source gives nothing instead of failing, and nothing when it
// is not asked at all.
template <typename Service, typename Page = typename decltype(std::declval<Service&>().list())::value_type>
QCoro::Task<std::optional<Page>> quietPage(Service* service, bool ask)
{
    if (!ask) {
        co_return std::nullopt;
    }
    try {
        QCoro::Task<Page> listing = service->list();
        Page page = co_await std::move(listing);
        co_return page;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> markReadQuietly(NotificationsService* service, QString id)
{
    try {
        QCoro::Task<void> marking = service->markRead({id});
        co_await std::move(marking);
    } catch (...) {
        // Marking a single notification read is best effort.
    }
}

bool notesToMark(const QWidget* context)
{
    NotificationsService* notes = AppScope::of(context).notifications();
    return notes->available() && notes->unreadCount() > 0;
}

} // namespace

SharedScreen::SharedScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sharedScreen"));
    _column = kit::column(this, {}, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("sharedScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _column->addWidget(_scroll, 1);
    QScrollBar* bar = _scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { scrolled(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { scrolled(); });
}

SharedScreen::~SharedScreen() = default;

QCoro::Task<void> SharedScreen::open(QPointer<QWidget> context)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return;
    }
    unawaited(AppScope::of(context).notifications()->refresh(), QStringLiteral("notifications refresh"));
    QCoro::Task<QVariant> closed = navigator->pushAndWait(new Route(QString::fromLatin1(sharedRouteName), new SharedScreen));
    co_await std::move(closed);
}

void SharedScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The services are reached through the window: the first load waits for it.
    if (!_started) {
        _started = true;
        startWatching();
        rebuild();
        unawaited(load(), QStringLiteral("shared documents load"));
    }
    // At each visit until the account answered: it may have signed in since.
    unawaited(askAboutComputerRecords(this), QStringLiteral("shared documents question"));
}

QCoro::Task<void> SharedScreen::askAboutComputerRecords(QPointer<SharedScreen> self)
{
    if (!self || self->_askingComputer) {
        co_return;
    }
    self->_askingComputer = true;
    SharedDocumentsService* shared = AppScope::of(self).shared();
    bool offered = false;
    try {
        QCoro::Task<bool> asking = shared->offersComputerRecords();
        offered = co_await std::move(asking);
    } catch (const std::exception& error) {
        qWarning("shared documents: the computer's records could not be read: %s", error.what());
    }
    int chosen = -1;
    if (offered && self && self->isVisible()) {
        const auto l10n = catalogueOf(self);
        QCoro::Task<int> choosing = chooseAction(
            self.data(), l10n->appComputerRecordsTitle(), l10n->appComputerRecordsMessage(),
            {ChoiceButton{l10n->signVaultComputerSkip(), QStringLiteral("text"), QStringLiteral("sharedComputerSkip")},
             ChoiceButton{l10n->appComputerRecordsShow(), QStringLiteral("filled"),
                          QStringLiteral("sharedComputerShow")}});
        chosen = co_await std::move(choosing);
    }
    if (!self) {
        co_return;
    }
    self->_askingComputer = false;
    // A click outside answers nothing: the next visit asks again. The
    // answer changes the list, which loads again by itself.
    if (chosen == 0 || chosen == 1) {
        try {
            QCoro::Task<void> answering = shared->answerComputerRecords(chosen == 1);
            co_await std::move(answering);
        } catch (const std::exception& error) {
            qWarning("shared documents: the answer could not be kept: %s", error.what());
        }
    }
}

void SharedScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Texts and upper-cased captions are laid out when built.
    if (event->type() == QEvent::LanguageChange) {
        rebuild();
    }
}

void SharedScreen::startWatching()
{
    AppServices& services = AppScope::of(this);
    auto reload = [this] { unawaited(load(), QStringLiteral("shared documents load")); };
    connect(services.inbox(), &InboxService::changesChanged, this, reload);
    connect(services.notifications(), &NotificationsService::changed, this, reload);
    connect(services.shared(), &SharedDocumentsService::changesChanged, this, [this] { reloadLocal(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [reload](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            reload();
        }
    });
}

QCoro::Task<void> SharedScreen::load()
{
    return loadOf(this);
}

QCoro::Task<void> SharedScreen::loadOf(QPointer<SharedScreen> self)
{
    if (!self) {
        co_return;
    }
    if (self->_loadRunning) {
        self->_loadAgain = true;
        co_return;
    }
    self->_loadRunning = true;
    try {
        do {
            self->_loadAgain = false;
            QCoro::Task<bool> once = loadOnce(self);
            const bool stay = co_await std::move(once);
            if (!stay || !self) {
                break;
            }
        } while (self->_loadAgain);
    } catch (...) {
        if (self) {
            self->_loadRunning = false;
        }
        throw;
    }
    if (self) {
        self->_loadRunning = false;
        ++self->_loadsDone;
    }
}

QCoro::Task<bool> SharedScreen::loadOnce(QPointer<SharedScreen> self)
{
    const int generation = ++self->_generation;
    AppServices& services = AppScope::of(self);
    SignRequestService* requests = services.signRequests();
    InboxService* inbox = services.inbox();
    NotificationsService* notes = services.notifications();
    SharedDocumentsService* shared = services.shared();
    const bool available = requests->available();
    const bool notesAvailable = notes->available();
    if (available && !self->_sent) {
        self->_remote = RemoteLoad::loading;
    }
    QCoro::Task<std::optional<SignRequestPage>> sentTask = quietPage(requests, available);
    QCoro::Task<std::optional<InboxPage>> inboxTask = quietPage(inbox, available);
    QCoro::Task<std::optional<NotificationPage>> notesTask = quietPage(notes, notesAvailable);

    std::optional<QList<ShareRecord>> local;
    try {
        QCoro::Task<QList<ShareRecord>> listing = shared->list();
        local = co_await std::move(listing);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("Orvel shared records not loaded: ") + QString::fromUtf8(error.what());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Orvel shared records not loaded: unknown error");
    }
    if (!local) {
        if (self && self->_generation == generation && !self->_records) {
            self->_recordsFailed = true;
            self->rebuild();
        }
        co_return bool(self);
    }
    if (!self || self->_generation != generation) {
        co_return bool(self);
    }
    self->_records = *local;
    self->_recordsFailed = false;

    const std::optional<SignRequestPage> sentPage = co_await std::move(sentTask);
    const std::optional<InboxPage> inboxPage = co_await std::move(inboxTask);
    const std::optional<NotificationPage> notePage = co_await std::move(notesTask);
    if (!self) {
        co_return false;
    }
    if (self->_generation != generation) {
        co_return true;
    }
    if (available) {
        if (inboxPage) {
            self->_inbox = inboxPage->items;
            self->_inboxCursor = inboxPage->nextBefore;
        }
    } else {
        self->_inbox.reset();
        self->_inboxCursor.reset();
    }
    if (notesAvailable) {
        if (notePage) {
            self->_notes = notePage->notifications;
        }
    } else {
        self->_notes.reset();
    }
    self->_pagingFailed = false;
    if (!available) {
        self->_sent.reset();
        self->_sentCursor.reset();
        self->_remote = RemoteLoad::signedOut;
    } else if (!sentPage) {
        self->_remote = RemoteLoad::offline;
    } else {
        self->_sent = sentPage->requests;
        self->_sentCursor = sentPage->nextBefore;
        self->_remote = RemoteLoad::ready;
    }
    self->rebuild();
    co_return true;
}

void SharedScreen::reloadLocal()
{
    unawaited(reloadLocalOf(this), QStringLiteral("shared records reload"));
}

QCoro::Task<void> SharedScreen::reloadLocalOf(QPointer<SharedScreen> self)
{
    if (!self) {
        co_return;
    }
    try {
        QCoro::Task<QList<ShareRecord>> listing = AppScope::of(self).shared()->list();
        const QList<ShareRecord> records = co_await std::move(listing);
        if (self) {
            self->_records = records;
            self->rebuild();
        }
    } catch (...) {
        // The next full load tries again.
    }
}

void SharedScreen::scrolled()
{
    const QScrollBar* bar = _scroll->verticalScrollBar();
    if (std::max(0, bar->maximum() - bar->value()) < pagingReach) {
        unawaited(loadMore(), QStringLiteral("shared sent paging"));
    }
}

QCoro::Task<void> SharedScreen::loadMore()
{
    return loadMoreOf(this);
}

QCoro::Task<void> SharedScreen::loadMoreOf(QPointer<SharedScreen> self)
{
    if (!self || !self->_sentCursor || self->_loadingMore || self->_pagingFailed || !self->_sent) {
        co_return;
    }
    const int generation = self->_generation;
    const QDateTime before = *self->_sentCursor;
    self->_loadingMore = true;
    self->rebuild();
    try {
        QCoro::Task<SignRequestPage> listing = AppScope::of(self).signRequests()->list(before);
        const SignRequestPage page = co_await std::move(listing);
        if (self && self->_generation == generation && self->_sent) {
            QSet<QString> listed;
            for (const SignRequest& request : *self->_sent) {
                listed.insert(request.id);
            }
            for (const SignRequest& request : page.requests) {
                if (!listed.contains(request.id)) {
                    self->_sent->append(request);
                    listed.insert(request.id);
                }
            }
            self->_sentCursor = page.nextBefore;
        }
    } catch (...) {
        if (self) {
            self->_pagingFailed = true;
        }
    }
    if (self) {
        self->_loadingMore = false;
        self->rebuild();
    }
}

void SharedScreen::rebuild()
{
    if (!_started) {
        return;
    }
    const int scrolledTo = _scroll->verticalScrollBar()->value();
    SharedSources sources;
    sources.records = _records.value_or(QList<ShareRecord>{});
    sources.inbox = _inbox.value_or(QList<InboxItem>{});
    sources.sent = _sent.value_or(QList<SignRequest>{});
    sources.notifications = _notes.value_or(QList<AppNotification>{});
    _view = buildSharedView(sources, *catalogueOf(this));
    QWidget* list = buildList();
    // The old list goes after the new one is in place, so the scroll
    // position survives the change.
    QWidget* old = _scroll->takeWidget();
    _scroll->setWidget(new CenteredColumn(list, 680, false));
    _list = list;
    if (old) {
        old->hide();
        old->deleteLater();
    }
    _scroll->verticalScrollBar()->setValue(scrolledTo);
}

QWidget* SharedScreen::buildHeader(bool marksToRead)
{
    const auto l10n = catalogueOf(this);
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("sharedHeader"));
    header->setFixedHeight(44);
    auto* row = kit::row(header, {}, 12);
    QPointer<SharedScreen> self(this);
    auto* back = new RoundIconButton(KitIcon::chevronBack, l10n->appBackToDesk(), [self] {
        if (self) {
            popPageIfCurrent(self);
        }
    }, false, 40);
    back->setObjectName(QStringLiteral("sharedBack"));
    row->addWidget(back);
    auto* title = new MonoLabel(l10n->appArrivals(), std::nullopt, 13);
    title->setObjectName(QStringLiteral("sharedTitle"));
    row->addWidget(title, 1);
    if (marksToRead) {
        auto* text = new KitLabel(l10n->appMarkAllReadCaps(),
                                  [](const QWidget* w) { return kit::mono(w, kit::colorsFor(w).ink, 11, 0.6, 600); });
        KeyButtonOptions options;
        options.onTap = [self] {
            if (self) {
                unawaited(self->readAll(), QStringLiteral("shared mark all read"));
            }
        };
        options.radius = 12;
        options.padding = QMargins(12, 6, 12, 6);
        options.accessibleLabel = l10n->appMarkAllRead();
        auto* mark = new KeyButton(text, options);
        mark->setObjectName(QStringLiteral("sharedMarkAllRead"));
        row->addWidget(mark);
    }
    // The plus button opens its menu below itself.
    auto holder = std::make_shared<QPointer<RoundIconButton>>();
    auto menuFor = std::make_shared<QPointer<QMenu>>();
    auto* plus = new RoundIconButton(KitIcon::add, l10n->appSendOrAddTooltip(), [holder, menuFor] {
        if (*holder && *menuFor) {
            (*menuFor)->popup((*holder)->mapToGlobal(QPoint(0, (*holder)->height())));
        }
    }, false, 40);
    plus->setObjectName(QStringLiteral("sharedPlus"));
    *holder = plus;
    auto* menu = new QMenu(plus);
    menu->setObjectName(QStringLiteral("sharedPlusMenu"));
    *menuFor = menu;
    QAction* request = menu->addAction(kit::asWritten(l10n->appRequestSignature()));
    request->setObjectName(QStringLiteral("sharedRequestSignature"));
    connect(request, &QAction::triggered, this, [self] {
        if (self) {
            unawaited(openTool(self.data(), ToolId::sendForSignature), QStringLiteral("shared request signature"));
        }
    });
    QAction* add = menu->addAction(kit::asWritten(l10n->appAddReceivedDocument()));
    add->setObjectName(QStringLiteral("sharedAddReceived"));
    connect(add, &QAction::triggered, this, [self] {
        if (self) {
            unawaited(self->importReceived(), QStringLiteral("shared add received"));
        }
    });
    row->addWidget(plus);
    return header;
}

void SharedScreen::fillHeroAndBody(QVBoxLayout* column, bool marksToRead)
{
    Q_UNUSED(marksToRead);
    const auto l10n = catalogueOf(this);
    const int needs = int(_view.needs.size());
    auto* hero = new KitLabel(needs > 0 ? l10n->appThingsNeedYou(needs) : l10n->appNothingNeedsYou(),
                              [](const QWidget* w) { return heroStyle(w, 46); }, 2, Qt::AlignLeading | Qt::AlignTop);
    hero->setObjectName(QStringLiteral("sharedHero"));
    // Two lines of the hero type, descenders included.
    hero->setMinimumHeight(int(std::ceil(46 * 2 * 1.2)));
    hero->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(hero);

    QPointer<SharedScreen> self(this);
    if (!_records && _recordsFailed) {
        auto* error = ErrorState::create(this, [self] {
            if (self) {
                self->_recordsFailed = false;
                self->rebuild();
                unawaited(self->load(), QStringLiteral("shared documents load"));
            }
        });
        error->setObjectName(QStringLiteral("sharedError"));
        column->addWidget(error);
        return;
    }
    const bool noRecords = !_records || _records->isEmpty();
    const bool waiting = !_records || (_remote == RemoteLoad::loading && !_sent && noRecords);
    if (waiting) {
        auto* skeleton = new SkeletonList(4, true);
        skeleton->setObjectName(QStringLiteral("sharedLoading"));
        column->addWidget(skeleton);
        return;
    }
    if (_remote == RemoteLoad::offline) {
        auto* offline = new MonoLabel(l10n->appOffline(), std::nullopt, 10);
        offline->setObjectName(QStringLiteral("sharedOffline"));
        column->addWidget(offline);
    }
    for (int i = 0; i < _view.needs.size(); ++i) {
        const SharedNeed& need = _view.needs.at(i);
        QWidget* card = i == 0 ? static_cast<QWidget*>(new SharedTopCard(need, needActions(need)))
                               : static_cast<QWidget*>(new SharedNeedCard(need, true, needActions(need)));
        card->setObjectName(i == 0 ? QStringLiteral("sharedTopCard") : QStringLiteral("sharedNeed-%1").arg(i));
        column->addWidget(card);
    }
    for (int i = 0; i < _view.toRead.size(); ++i) {
        const SharedNeed& need = _view.toRead.at(i);
        auto* card = new SharedNeedCard(need, false, needActions(need));
        card->setObjectName(QStringLiteral("sharedToRead-%1").arg(i));
        column->addWidget(card);
    }
    if (_view.needs.isEmpty() && _view.toRead.isEmpty() && _view.rows.isEmpty()) {
        auto* empty = new EmptyState(KitIcon::forum, l10n->appNoSharedTitle(), l10n->appNoSharedMessage());
        empty->setObjectName(QStringLiteral("sharedEmpty"));
        column->addWidget(empty);
    }
    if (!_view.rows.isEmpty()) {
        auto* earlier = new KitLabel(l10n->appEarlier(), [](const QWidget* w) { return kit::titleStyle(w); });
        earlier->setObjectName(QStringLiteral("sharedEarlier"));
        earlier->setAccessibleDescription(QStringLiteral("heading"));
        column->addSpacing(8);
        column->addWidget(earlier);
        auto* rows = new QWidget;
        rows->setObjectName(QStringLiteral("sharedRows"));
        auto* rowColumn = kit::column(rows, {}, 0);
        for (int i = 0; i < _view.rows.size(); ++i) {
            const SharedRow& row = _view.rows.at(i);
            auto* line = new SharedFeedRow(row, rowAction(row, false), rowAction(row, true), rows);
            line->setObjectName(QStringLiteral("sharedRow-%1").arg(i));
            rowColumn->addWidget(line);
        }
        column->addWidget(rows);
    }
    if (_inboxCursor) {
        auto* older = new QPushButton(kit::asWritten(l10n->appShowOlder()));
        older->setObjectName(QStringLiteral("sharedShowOlder"));
        older->setProperty("orvelButton", QStringLiteral("text"));
        connect(older, &QPushButton::clicked, this, [self] {
            if (self) {
                unawaited(self->moreInbox(), QStringLiteral("shared older inbox"));
            }
        });
        column->addWidget(older, 0, Qt::AlignHCenter);
    }
    if (_loadingMore) {
        auto* more = new SkeletonList(1, true);
        more->setObjectName(QStringLiteral("sharedLoadingMore"));
        column->addWidget(more);
    }
}

QWidget* SharedScreen::buildList()
{
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("sharedList"));
    auto* column = kit::column(list, {20, 12, 20, 28}, 14);
    const bool marks = notesToMark(this);
    column->addWidget(buildHeader(marks));
    fillHeroAndBody(column, marks);
    column->addStretch(1);
    return list;
}

SharedCardActions SharedScreen::needActions(const SharedNeed& need)
{
    QPointer<SharedScreen> self(this);
    SharedCardActions actions;
    if (need.inbox) {
        const InboxItem item = *need.inbox;
        if (need.canSign) {
            actions.sign = [self, item] {
                if (self) {
                    unawaited(self->signInbox(item), QStringLiteral("shared sign inbox"));
                }
            };
        }
        actions.open = [self, item] {
            if (self) {
                unawaited(self->openInbox(item), QStringLiteral("shared open inbox"));
            }
        };
        if (need.canSave) {
            actions.save = [self, item] {
                if (self) {
                    unawaited(self->keepInbox(item), QStringLiteral("shared keep inbox"));
                }
            };
        }
    } else if (need.record) {
        const ShareRecord record = *need.record;
        actions.sign = [self, record] {
            if (self) {
                unawaited(self->signRecord(record), QStringLiteral("shared sign record"));
            }
        };
        actions.open = [self, record] {
            if (self) {
                unawaited(self->openRecord(record), QStringLiteral("shared open record"));
            }
        };
        actions.more = [self, record] {
            if (self) {
                unawaited(self->recordActions(record), QStringLiteral("shared record actions"));
            }
        };
    }
    return actions;
}

std::function<void()> SharedScreen::rowAction(const SharedRow& row, bool label)
{
    QPointer<SharedScreen> self(this);
    const SharedRowAction action = label ? row.labelAction : row.tap;
    switch (action) {
    case SharedRowAction::none:
        return {};
    case SharedRowAction::openNote: {
        const AppNotification note = *row.note;
        return [self, note] {
            if (self) {
                unawaited(self->openNote(note), QStringLiteral("shared open note"));
            }
        };
    }
    case SharedRowAction::track: {
        const SignRequest request = *row.request;
        return [self, request] {
            if (self) {
                unawaited(self->openJourney(request), QStringLiteral("shared track"));
            }
        };
    }
    case SharedRowAction::openInbox:
    case SharedRowAction::keepInbox: {
        const InboxItem item = *row.inbox;
        const bool keep = action == SharedRowAction::keepInbox;
        return [self, item, keep] {
            if (self) {
                unawaited(keep ? self->keepInbox(item) : self->openInbox(item), QStringLiteral("shared inbox row"));
            }
        };
    }
    case SharedRowAction::openRecord: {
        const ShareRecord record = *row.record;
        return [self, record] {
            if (self) {
                unawaited(self->openRecord(record), QStringLiteral("shared open record"));
            }
        };
    }
    case SharedRowAction::recordMenu: {
        const ShareRecord record = *row.record;
        return [self, record] {
            if (self) {
                unawaited(self->recordActions(record), QStringLiteral("shared record actions"));
            }
        };
    }
    }
    return {};
}

QCoro::Task<void> SharedScreen::guard(QPointer<SharedScreen> self, std::function<QCoro::Task<void>()> action)
{
    std::exception_ptr failure;
    try {
        QCoro::Task<void> running = action();
        co_await std::move(running);
        if (self) {
            QCoro::Task<void> reloading = self->load();
            co_await std::move(reloading);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self && !isCancellation(failure)) {
        QCoro::Task<void> shown = showErrorDialog(self.data(), failure);
        co_await std::move(shown);
    }
}

QCoro::Task<std::optional<QString>> SharedScreen::pickPdf(QPointer<SharedScreen> self)
{
    if (!self) {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> picking = AppScope::of(self).picker()->pdf();
    std::optional<QString> file = co_await std::move(picking);
    co_return self ? file : std::nullopt;
}

QCoro::Task<void> SharedScreen::importReceived()
{
    QPointer<SharedScreen> self(this);
    return guard(self, [self] { return importReceivedStep(self); });
}

QCoro::Task<void> SharedScreen::importReceivedStep(QPointer<SharedScreen> self)
{
    QCoro::Task<std::optional<QString>> picking = pickPdf(self);
    const std::optional<QString> file = co_await std::move(picking);
    if (!file) {
        co_return;
    }
    QCoro::Task<ShareRecord> adding = AppScope::of(self).shared()->add(*file, ShareStatus::received);
    co_await std::move(adding);
    if (self) {
        showSnack(self.data(), catalogueOf(self)->appAddedToReceived());
    }
}

QCoro::Task<void> SharedScreen::recordActions(ShareRecord record)
{
    return recordActionsOf(this, std::move(record));
}


QCoro::Task<void> SharedScreen::recordActionsOf(QPointer<SharedScreen> self, ShareRecord record)
{
    if (!self) {
        co_return;
    }
    const auto l10n = catalogueOf(self);
    const ShareStatus status = record.status;
    const bool toSign = status == ShareStatus::received || status == ShareStatus::needsSignature;
    FileActionOptions options;
    if (toSign) {
        options.extra << FileAction{KitIcon::pen, l10n->appSignItNow(),
                                    [self, record] { return signRecordOf(self, record); }};
    }
    if (status == ShareStatus::needsSignature) {
        options.extra << FileAction{KitIcon::downloadDone, l10n->appImportSignedCopy(),
                                    [self, record] { return guard(self, [self, record] { return importSignedCopyStep(self, record); }); }};
    }
    if (toSign) {
        options.extra << FileAction{KitIcon::checkCircle, l10n->appMarkSigned(), [self, record] {
            return guard(self, [self, record] { return changeStatusStep(self, record, ShareStatus::signed_); });
        }};
    }
    if (status == ShareStatus::signed_) {
        options.extra << FileAction{KitIcon::doneAll, l10n->appMarkCompleted(), [self, record] {
            return guard(self, [self, record] { return changeStatusStep(self, record, ShareStatus::completed); });
        }};
    }
    options.extra << FileAction{KitIcon::trash, l10n->appRemoveFromHistory(),
                                [self, record] { return removeRecordOf(self, record); }, true};
    QCoro::Task<void> shown = showFileActions(self.data(), record.filePath, options);
    co_await std::move(shown);
}

QCoro::Task<void> SharedScreen::signRecord(ShareRecord record)
{
    return signRecordOf(this, std::move(record));
}

QCoro::Task<void> SharedScreen::signRecordOf(QPointer<SharedScreen> self, ShareRecord record)
{
    if (!self) {
        co_return;
    }
    QCoro::Task<void> opening = openTool(self.data(), ToolId::signPdf, record.filePath);
    co_await std::move(opening);
}

QCoro::Task<void> SharedScreen::openRecord(ShareRecord record)
{
    QPointer<SharedScreen> self(this);
    return openDocument(self.data(), record.filePath);
}

QCoro::Task<void> SharedScreen::importSignedCopy(ShareRecord record)
{
    QPointer<SharedScreen> self(this);
    return guard(self, [self, record] { return importSignedCopyStep(self, record); });
}

QCoro::Task<void> SharedScreen::importSignedCopyStep(QPointer<SharedScreen> self, ShareRecord record)
{
    QCoro::Task<std::optional<QString>> picking = pickPdf(self);
    const std::optional<QString> file = co_await std::move(picking);
    if (!file) {
        co_return;
    }
    SharedDocumentsService* shared = AppScope::of(self).shared();
    ShareDetails details;
    details.recipientName = record.recipientName;
    details.recipientEmail = record.recipientEmail;
    details.note = catalogueOf(self)->appSignedCopyNote(record.title);
    details.sourceId = QStringLiteral("import:") + record.id;
    QCoro::Task<ShareRecord> adding = shared->add(*file, ShareStatus::completed, details);
    co_await std::move(adding);
    QCoro::Task<ShareRecord> moving = shared->changeStatus(record, ShareStatus::completed);
    co_await std::move(moving);
}

QCoro::Task<void> SharedScreen::changeRecordStatus(ShareRecord record, ShareStatus status)
{
    QPointer<SharedScreen> self(this);
    return guard(self, [self, record, status] { return changeStatusStep(self, record, status); });
}

QCoro::Task<void> SharedScreen::changeStatusStep(QPointer<SharedScreen> self, ShareRecord record, ShareStatus status)
{
    if (!self) {
        co_return;
    }
    QCoro::Task<ShareRecord> moving = AppScope::of(self).shared()->changeStatus(record, status);
    co_await std::move(moving);
}

QCoro::Task<void> SharedScreen::removeRecord(ShareRecord record)
{
    return removeRecordOf(this, std::move(record));
}

QCoro::Task<void> SharedScreen::removeRecordOf(QPointer<SharedScreen> self, ShareRecord record)
{
    if (!self) {
        co_return;
    }
    const auto l10n = catalogueOf(self);
    ConfirmOptions options;
    options.message = l10n->appRemoveFromHistoryMessage();
    options.confirmLabel = l10n->appRemove();
    options.destructive = true;
    QCoro::Task<bool> asking = confirm(self.data(), l10n->appRemoveFromHistoryTitle(), options);
    const bool yes = co_await std::move(asking);
    if (!yes || !self) {
        co_return;
    }
    QCoro::Task<void> removing = guard(self, [self, record] { return removeStep(self, record); });
    co_await std::move(removing);
}

QCoro::Task<void> SharedScreen::removeStep(QPointer<SharedScreen> self, ShareRecord record)
{
    if (!self) {
        co_return;
    }
    QCoro::Task<void> removing = AppScope::of(self).shared()->remove(record);
    co_await std::move(removing);
}

QCoro::Task<void> SharedScreen::openInbox(InboxItem item)
{
    return downloadGuarded(this, std::move(item), false);
}

QCoro::Task<void> SharedScreen::keepInbox(InboxItem item)
{
    return downloadGuarded(this, std::move(item), true);
}

QCoro::Task<void> SharedScreen::downloadGuarded(QPointer<SharedScreen> self, InboxItem item, bool keep)
{
    // A second tap while the item downloads is ignored.
    if (!self || self->_busyInbox.contains(item.id)) {
        co_return;
    }
    const QString id = item.id;
    self->_busyInbox.insert(id);
    QCoro::Task<void> guarded = guard(self, [self, item, keep] { return fetchAndOpen(self, item, keep); });
    co_await std::move(guarded);
    if (self) {
        self->_busyInbox.remove(id);
    }
}

QCoro::Task<void> SharedScreen::fetchAndOpen(QPointer<SharedScreen> self, InboxItem item, bool keep)
{
    if (!self) {
        co_return;
    }
    InboxService* inbox = AppScope::of(self).inbox();
    QCoro::Task<QString> fetching = !keep ? inbox->open(item) : item.signedCopy ? inbox->saveSigned(item) : inbox->save(item);
    const QString file = co_await std::move(fetching);
    if (self) {
        QCoro::Task<void> opening = openDocument(self.data(), file);
        co_await std::move(opening);
    }
}

QCoro::Task<void> SharedScreen::signInbox(InboxItem item)
{
    return signInboxOf(this, std::move(item));
}

QCoro::Task<void> SharedScreen::signInboxOf(QPointer<SharedScreen> self, InboxItem item)
{
    // The inbox's change counter reloads the page when the item changed.
    if (!self) {
        co_return;
    }
    QCoro::Task<bool> signing = InboxSignScreen::answer(self.data(), item);
    co_await std::move(signing);
}

QCoro::Task<void> SharedScreen::openJourney(SignRequest request)
{
    return openJourneyOf(this, std::move(request));
}

QCoro::Task<void> SharedScreen::openJourneyOf(QPointer<SharedScreen> self, SignRequest request)
{
    if (!self) {
        co_return;
    }
    QCoro::Task<bool> journey = JourneyScreen::open(self.data(), request);
    co_await std::move(journey);
    if (self) {
        QCoro::Task<void> reloading = self->load();
        co_await std::move(reloading);
    }
}

QCoro::Task<void> SharedScreen::openNote(AppNotification note)
{
    return openNoteOf(this, std::move(note));
}

QCoro::Task<void> SharedScreen::openNoteOf(QPointer<SharedScreen> self, AppNotification note)
{
    if (!self) {
        co_return;
    }
    if (!note.readAt) {
        unawaited(markReadQuietly(AppScope::of(self).notifications(), note.id), QStringLiteral("notification read"));
    }
    if (const std::optional<SignRequest> request = sentRequestOf(note, self->_sent.value_or(QList<SignRequest>{}))) {
        QCoro::Task<void> journey = openJourneyOf(self, *request);
        co_await std::move(journey);
        co_return;
    }
    if (const std::optional<InboxItem> item = inboxItemOf(note, self->_inbox.value_or(QList<InboxItem>{}))) {
        if (item->canSign) {
            QCoro::Task<void> signing = signInboxOf(self, *item);
            co_await std::move(signing);
        } else if (item->canOpen) {
            QCoro::Task<void> opening = downloadGuarded(self, *item, false);
            co_await std::move(opening);
        }
    }
}

QCoro::Task<void> SharedScreen::readAll()
{
    return readAllOf(this);
}

QCoro::Task<void> SharedScreen::readAllOf(QPointer<SharedScreen> self)
{
    if (!self) {
        co_return;
    }
    QCoro::Task<void> marking = guard(self, [self] { return AppScope::of(self).notifications()->markAllRead(); });
    co_await std::move(marking);
}

QCoro::Task<void> SharedScreen::moreInbox()
{
    return moreInboxOf(this);
}

QCoro::Task<void> SharedScreen::moreInboxOf(QPointer<SharedScreen> self)
{
    if (!self || !self->_inboxCursor) {
        co_return;
    }
    const int generation = self->_generation;
    const QDateTime before = *self->_inboxCursor;
    std::exception_ptr failure;
    try {
        QCoro::Task<InboxPage> listing = AppScope::of(self).inbox()->list(before);
        const InboxPage page = co_await std::move(listing);
        if (self && self->_generation == generation) {
            QList<InboxItem> items = self->_inbox.value_or(QList<InboxItem>{});
            QSet<QString> listed;
            for (const InboxItem& item : items) {
                listed.insert(item.id);
            }
            for (const InboxItem& item : page.items) {
                if (!listed.contains(item.id)) {
                    items.append(item);
                    listed.insert(item.id);
                }
            }
            self->_inbox = items;
            self->_inboxCursor = page.nextBefore;
            self->rebuild();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        QCoro::Task<void> shown = showErrorDialog(self.data(), failure);
        co_await std::move(shown);
    }
}

} // namespace orvel
