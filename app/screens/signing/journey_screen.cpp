/*
 * Shows how far one signing request has come and offers the actions its state allows: remind,
 * withdraw, add a person, sign here or open the signed copy. The widgets are built anew from the
 * held request _r rather than updated in place, so a new answer goes through replaceRequest, which
 * stores it and rebuilds. Actions run as coroutines on a guarded pointer, because the screen can
 * be closed while a dialog or the network is awaited. They go through the shared busy state, whose
 * changes also rebuild the screen and so switch the keys off and on. A refresh runs outside that
 * state and gives way to newer data by comparing generations.
 */
#include "screens/signing/journey_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/library/open_document.h"
#include "screens/signing/in_person_screen.h"
#include "screens/signing/journey_widgets.h"
#include "services/signing/sign_journey_runners.h"
#include "services/signing/sign_request_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/centered_column.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/mono_label.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/slab.h"
#include "ui/library/sheet.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/orvel_colors.h"
#include "ui/theme/style_builders.h"

#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

SignRequestService* signRequestsOf(const QWidget* context)
{
    return AppScope::of(context).signRequests();
}

// The add-person sheet: a name and an address; the address must look like
// one before the sheet closes.
struct PersonAnswer {
    // Trimmed, and accepted by looksLikeEmail before the answer is stored.
    QString email;
    // Trimmed; empty when the optional name was left blank.
    QString name;
};

// The result is empty unless the form was submitted with an acceptable address: submit writes the
// answer just before it accepts the sheet, so closing the sheet in another way leaves it unset.
QCoro::Task<std::optional<PersonAnswer>> askForPerson(QPointer<QWidget> context)
{
    if (!context) {
        co_return std::nullopt;
    }
    const auto l10n = catalogueOf(context);
    QDialog* sheet = makeSheet(context, l10n->signRouteAddAPerson());
    sheet->setObjectName(QStringLiteral("journeyAddPerson"));
    auto* layout = qobject_cast<QVBoxLayout*>(sheet->layout());
    layout->setContentsMargins(20, 16, 20, 20);
    auto* sub = new PlainLabel(l10n->homeJAddSub(), sheet);
    sub->setWordWrap(true);
    layout->addWidget(sub);
    auto* name = new QLineEdit(sheet);
    name->setObjectName(QStringLiteral("journeyAddName"));
    name->setPlaceholderText(l10n->signRouteNameOptional());
    name->setAccessibleName(l10n->signRouteNameOptional());
    layout->addWidget(name);
    auto* email = new QLineEdit(sheet);
    email->setObjectName(QStringLiteral("journeyAddEmail"));
    email->setPlaceholderText(l10n->acctAuthEmail());
    email->setAccessibleName(l10n->acctAuthEmail());
    email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    layout->addWidget(email);
    auto* error = new PlainLabel(l10n->acctAuthEnterEmail(), sheet);
    error->setObjectName(QStringLiteral("journeyAddError"));
    error->setProperty("orvelRole", QStringLiteral("error"));
    error->setStyleSheet(QStringLiteral("color: %1;").arg(kit::colorsFor(context).danger.name()));
    error->hide();
    layout->addWidget(error);
    // Shared between this coroutine and the submit handler, so the answer can still be read after
    // the sheet has closed, whatever becomes of the sheet and its fields.
    auto answer = std::make_shared<std::optional<PersonAnswer>>();
    auto submit = [sheet, name, email, error, answer] {
        const QString address = email->text().trimmed();
        if (!looksLikeEmail(address)) {
            // The sheet stays open with what was typed, and the focus returns to the address so it
            // can be corrected at once.
            error->show();
            email->setFocus();
            return;
        }
        *answer = PersonAnswer{address, name->text().trimmed()};
        sheet->accept();
    };
    auto* add = new QPushButton(kit::asWritten(l10n->homeJAdd() + QStringLiteral("  →")), sheet);
    add->setObjectName(QStringLiteral("journeyAddSubmit"));
    add->setProperty("orvelButton", QStringLiteral("filled"));
    add->setMinimumHeight(48);
    QObject::connect(add, &QPushButton::clicked, sheet, submit);
    QObject::connect(name, &QLineEdit::returnPressed, email, [email] { email->setFocus(); });
    QObject::connect(email, &QLineEdit::returnPressed, sheet, submit);
    // textEdited reports typing, not text set by code, so the message goes as soon as the person
    // starts to correct the address.
    QObject::connect(email, &QLineEdit::textEdited, error, [error] { error->hide(); });
    layout->addSpacing(8);
    layout->addWidget(add);
    name->setFocus();
    QCoro::Task<int> shown = runSheet(context, sheet);
    co_await std::move(shown);
    co_return *answer;
}

// Closes the page of context with result, wherever it lies on its navigator.
void closeWith(QWidget* context, QVariant result)
{
    // The route is removed by identity instead of popping the top page, since after an await
    // another page may lie above this one. Without a route or a navigator nothing happens. The
    // result reaches the caller waiting in open.
    Route* route = Route::of(context);
    if (route && route->navigator()) {
        route->navigator()->remove(route, std::move(result));
    }
}

} // namespace

// The first build happens here, from the request as passed in, so the screen has content before
// the first refresh has answered.
JourneyScreen::JourneyScreen(SignRequest request, QWidget* parent)
    : QWidget(parent), _busy(this, busyHooks(this)), _r(std::move(request))
{
    setObjectName(QStringLiteral("journeyScreen"));
    _column = kit::column(this, {}, 0);
    // Keys and step rows take their enabled state when they are built, so a change of the busy
    // state has to build them again.
    connect(&_busy, &BusyState::busyChanged, this, [this](bool) { rebuild(); });
    auto* again = new QShortcut(QKeySequence::Refresh, this);
    connect(again, &QShortcut::activated, this, [this] { start(refresh(), "journey refresh"); });
    rebuild();
}

JourneyScreen::~JourneyScreen() = default;

BusyState::Hooks JourneyScreen::busyHooks(JourneyScreen* screen)
{
    // The task list names the jobs of this screen after the request's document.
    BusyState::Hooks hooks;
    // The name is read when the hook is called, not when it is set up. That matters because the
    // hooks are made while the members are still being constructed, and because _r can be replaced
    // later.
    hooks.busyTitle = [screen] { return screen->_r.fileName; };
    return hooks;
}

// Completes when the page is closed, with true after a successful withdrawal, which is when
// withdrawOf closes the page with that value. Without a context or a navigator it gives false at
// once and shows nothing.
QCoro::Task<bool> JourneyScreen::open(QPointer<QWidget> context, SignRequest request)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return false;
    }
    QCoro::Task<QVariant> closed =
        navigator->pushAndWait(new Route(QString::fromLatin1(journeyRouteName), new JourneyScreen(std::move(request))));
    const QVariant result = co_await std::move(closed);
    // A page can close with no result or one of another type; the type check makes these count as
    // false instead of relying on a conversion.
    co_return result.typeId() == QMetaType::Bool && result.toBool();
}

void JourneyScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The service is reached through the window: the first refresh waits for it.
    if (!_started) {
        // Show events come again whenever the widget is hidden and shown, so the flag limits this
        // automatic refresh to the first one.
        _started = true;
        start(refresh(), "journey refresh");
    }
}

void JourneyScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Texts and upper-cased captions are laid out when built, and the marks
    // take their colours from the theme of that moment.
    if (event->type() == QEvent::LanguageChange) {
        rebuild();
    } else if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && !_restyleQueued) {
        // One theme change can deliver several palette and style events. The first queues a
        // rebuild for a later turn of the event loop and the rest are absorbed by the flag.
        _restyleQueued = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so a change arriving during it queues another one
            // instead of being lost.
            _restyleQueued = false;
            rebuild();
        });
    }
}

void JourneyScreen::start(QCoro::Task<void> task, const char* what)
{
    unawaited(std::move(task), QString::fromLatin1(what));
}

// The way a newer request enters the screen. Raising the generation makes refreshes already under
// way drop their answers: one that began at generation 4 finds 5 after a reminder has been
// answered, and its possibly older listing is ignored.
void JourneyScreen::replaceRequest(SignRequest request)
{
    _r = std::move(request);
    ++_generation;
    rebuild();
}

// Replaces the header and the body as a whole. The facts are worked out once and handed to each
// builder, so the badge, count, steps and footer agree with one another.
void JourneyScreen::rebuild()
{
    const JourneyFacts facts = journeyFacts(_r);
    int scrolled = 0;
    if (_body) {
        if (auto* scroll = _body->findChild<QScrollArea*>()) {
            scrolled = scroll->verticalScrollBar()->value();
        }
    }
    for (QWidget* old : {_header, _body}) {
        if (old) {
            // A rebuild can be set off from a click on a widget inside the old tree, when an
            // action turns the screen busy. Deleting at once would destroy the button while its
            // handler still runs. Until the deferred deletion the old widgets stay in the layout,
            // and hiding them keeps them from taking space beside the new ones.
            old->hide();
            old->deleteLater();
        }
    }
    _header = buildHeader(facts);
    _column->addWidget(_header);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("journeyContent"));
    auto* column = kit::column(content, {20, 12, 20, 28}, 24);
    column->addWidget(buildCount(facts));
    column->addWidget(buildRoute(facts));
    column->addWidget(buildFooter(facts));
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("journeyScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(new CenteredColumn(content, 680, false));
    _body = scroll;
    _column->addWidget(_body, 1);
    // Shown at once: a layout shows what it is given only on a later turn.
    _header->show();
    _body->show();
    scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget* JourneyScreen::buildHeader(const JourneyFacts& facts)
{
    const auto l10n = catalogueOf(this);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("journeyHeader"));
    auto* row = kit::row(bar, {12, 10, 16, 10}, 12);
    QPointer<JourneyScreen> self(this);
    auto* back = new RoundIconButton(KitIcon::chevronBack, l10n->appBackToDesk(), [self] {
        if (self) {
            popPageIfCurrent(self);
        }
    });
    back->setObjectName(QStringLiteral("journeyBack"));
    row->addWidget(back);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new KitLabel(_r.fileName, [](const QWidget* w) { return kit::titleStyle(w, true); });
    title->setObjectName(QStringLiteral("journeyTitle"));
    title->setElideMode(Qt::ElideMiddle);
    titles->addWidget(title);
    auto* subtitle = new KitLabel(journeyHeaderSubtitle(_r, *l10n), [](const QWidget* w) { return kit::smallStyle(w); });
    subtitle->setObjectName(QStringLiteral("journeySubtitle"));
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);
    const OrvelColors& colors = kit::colorsFor(this);
    QString badge;
    QColor badgeColor = colors.inkMuted;
    // The first matching case wins: a live request gets the success colour, while a finished one
    // and those with another status keep the muted ink.
    if (facts.live) {
        badge = l10n->homeJLive();
        badgeColor = colors.success;
    } else if (facts.signedByAll) {
        badge = l10n->homeJDone();
    } else {
        badge = label(_r.shownStatus(), *l10n);
    }
    auto* state = new MonoLabel(badge, badgeColor, 12);
    state->setObjectName(QStringLiteral("journeyBadge"));
    row->addWidget(state);
    return bar;
}

// Counts openings for a share and signatures otherwise; the caption and the accessible name switch
// together on isShare.
QWidget* JourneyScreen::buildCount(const JourneyFacts& facts)
{
    const auto l10n = catalogueOf(this);
    const int people = int(facts.people.size());
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("journeyCount"));
    auto* column = kit::column(panel, {}, 8);
    column->addWidget(new MonoLabel(_r.isShare ? l10n->homeJOpened() : l10n->homeJSignatures()));
    auto* figures = new QWidget;
    figures->setObjectName(QStringLiteral("journeyCountFigures"));
    // The figures are two separate labels: with 2 of 3 people they read "2" and "/ 3". The
    // accessible name gives both numbers as one phrase.
    figures->setAccessibleName(_r.isShare ? l10n->homeJOpenedOf(facts.count, people)
                                          : l10n->homeJSignedOf(facts.count, people));
    auto* row = kit::row(figures, {}, 8);
    auto* count = new KitLabel(QString::number(facts.count), [](const QWidget* w) { return heroStyle(w, 72); });
    count->setObjectName(QStringLiteral("journeyCountValue"));
    row->addWidget(count, 0, Qt::AlignBottom);
    auto* total = new KitLabel(QStringLiteral("/ ") + QString::number(people),
                               [](const QWidget* w) { return heroStyle(w, 32, kit::colorsFor(w).inkMuted); });
    total->setObjectName(QStringLiteral("journeyCountTotal"));
    row->addWidget(total, 0, Qt::AlignBottom);
    row->addStretch(1);
    column->addWidget(figures);
    auto* bar = new JourneyProgressBar(facts.count, people);
    bar->setObjectName(QStringLiteral("journeyProgress"));
    column->addWidget(bar);
    return panel;
}

QWidget* JourneyScreen::buildRoute(const JourneyFacts& facts)
{
    const auto l10n = catalogueOf(this);
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("journeyRoute"));
    panel->setAccessibleName(l10n->homeJRoute());
    auto* column = kit::column(panel, {}, 0);
    const QList<JourneyStep> steps = journeySteps(_r, *l10n, kit::colorsFor(this));
    const QString caption = journeyNudgeCaption(facts, *l10n);
    QPointer<JourneyScreen> self(this);
    for (int i = 0; i < steps.size(); ++i) {
        const JourneyStep& step = steps.at(i);
        // Stays an empty function for steps that offer no signing here.
        std::function<void()> onSignHere;
        if (step.signHere) {
            // An index into _r.recipients, copied by value because the list of steps is gone when
            // the click comes. It belongs to the request this row was built from; signHereOf
            // checks its range again.
            const int person = *step.signHere;
            onSignHere = [self, person] {
                // Busy is asked again at the click, since the row may have been built before a job
                // started.
                if (self && !self->busy()) {
                    unawaited(self->signHere(person), QStringLiteral("journey sign here"));
                }
            };
        }
        auto onNudge = [self] {
            if (self && !self->busy()) {
                unawaited(self->remind(), QStringLiteral("journey remind"));
            }
        };
        auto* row = new JourneyStepRow(step, i == steps.size() - 1, caption, busy(), onNudge, onSignHere, panel);
        row->setObjectName(QStringLiteral("journeyStep-%1").arg(i));
        column->addWidget(row);
    }
    return panel;
}

// Offers what the state allows: the signed copy once everyone has signed, the withdraw and add
// keys while the request is live, or else a plain status line. signedByAll is tested first, so it
// decides when both facts hold.
QWidget* JourneyScreen::buildFooter(const JourneyFacts& facts)
{
    const auto l10n = catalogueOf(this);
    QPointer<JourneyScreen> self(this);
    if (facts.signedByAll) {
        SlabOptions options;
        options.title = l10n->homeJSaveSigned();
        options.subtitle = l10n->homeJOpensInApp();
        options.icon = KitIcon::download;
        options.primary = true;
        options.busy = busy();
        options.onTap = [self] {
            if (self && !self->busy()) {
                unawaited(self->saveSigned(), QStringLiteral("journey save signed"));
            }
        };
        auto* slab = new Slab(options);
        slab->setObjectName(QStringLiteral("journeySaveSigned"));
        return slab;
    }
    if (facts.live) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("journeyActions"));
        auto* keys = kit::row(row, {}, 12);
        QAbstractButton* withdrawKey = journeyKeyCap(QStringLiteral("journeyWithdraw"), l10n->homeJWithdraw(), [self] {
            if (self && !self->busy()) {
                unawaited(self->withdraw(), QStringLiteral("journey withdraw"));
            }
        }, l10n->homeJWithdraw(), row);
        withdrawKey->setEnabled(!busy());
        keys->addWidget(withdrawKey);
        // At maxPeople the key is left out altogether rather than shown disabled.
        if (facts.people.size() < maxPeople) {
            QAbstractButton* addKey = journeyKeyCap(QStringLiteral("journeyAddPersonKey"), l10n->signRouteAddAPerson(), [self] {
                if (self && !self->busy()) {
                    unawaited(self->addPerson(), QStringLiteral("journey add person"));
                }
            }, l10n->signRouteAddAPerson(), row);
            addKey->setEnabled(!busy());
            keys->addWidget(addKey);
        }
        keys->addStretch(1);
        return row;
    }
    auto* line = new KitLabel(
        l10n->homeJRequestStatus(kit::lowerCased(this, label(_r.shownStatus(), *l10n))),
        [](const QWidget* w) { return kit::smallStyle(w); }, 2, Qt::AlignCenter);
    line->setObjectName(QStringLiteral("journeyStatusLine"));
    return line;
}

// Hands over to a static coroutine, as the other actions do. A member coroutine would keep a bare
// this, which dangles if the screen is deleted during an await; the static one keeps a QPointer
// and can test it afterwards.
QCoro::Task<void> JourneyScreen::refresh()
{
    return refreshOf(this);
}

// Fetches the listing and picks this request out by its id. When the id is not in the returned
// page, or the call fails, the screen stays as it is and no error is shown.
QCoro::Task<void> JourneyScreen::refreshOf(QPointer<JourneyScreen> self)
{
    if (!self) {
        co_return;
    }
    // Taken before the await, to be compared with the current generation when the listing arrives.
    const int generation = self->_generation;
    const QString id = self->_r.id;
    // A count rather than a flag, because the shortcut can start a second refresh while the first
    // is still running.
    ++self->_refreshing;
    try {
        QCoro::Task<SignRequestPage> listing = signRequestsOf(self)->list();
        const SignRequestPage page = co_await std::move(listing);
        // Of two overlapping refreshes the first to find the request wins: its replaceRequest
        // raises the generation, so the other no longer matches.
        if (self && self->_generation == generation) {
            for (const SignRequest& request : page.requests) {
                if (request.id == id) {
                    self->replaceRequest(request);
                    break;
                }
            }
        }
    } catch (...) {
        // The screen keeps what it shows.
    }
    if (self) {
        // Reached after a failure too, since the handler above swallows the exception; without
        // this the count would stay raised.
        --self->_refreshing;
    }
}

QCoro::Task<void> JourneyScreen::remind()
{
    return remindOf(this);
}

QCoro::Task<void> JourneyScreen::remindOf(QPointer<JourneyScreen> self)
{
    if (!self || self->busy()) {
        co_return;
    }
    SignRequestService* service = signRequestsOf(self);
    const RemindSignersRequest request{self->_r};
    // The job captures the service and its own copy of the request, not the screen, so a refresh
    // that replaces _r meanwhile does not alter what is sent.
    std::function<JobTask<RemindSignersResult>(JobContext)> start = [service, request](JobContext job) {
        return runRemindSigners(service, request, std::move(job));
    };
    std::function<void(RemindSignersResult)> keep = [self](RemindSignersResult answer) {
        // The answer carries the updated request. Storing it through replaceRequest also outdates
        // a refresh that started before the reminder.
        self->replaceRequest(answer.request);
        showSnack(self.data(), catalogueOf(self)->homeJReminded(answer.reminded));
    };
    QCoro::Task<bool> running = self->_busy.runKeeping(std::move(start), std::move(keep));
    co_await std::move(running);
}

QCoro::Task<void> JourneyScreen::withdraw()
{
    return withdrawOf(this);
}

// Asks first, then withdraws as busy work, and closes the page if that succeeded. On failure the
// page stays open with its request unchanged.
QCoro::Task<void> JourneyScreen::withdrawOf(QPointer<JourneyScreen> self)
{
    if (!self || self->busy()) {
        co_return;
    }
    const auto l10n = catalogueOf(self);
    ConfirmOptions options;
    options.message = l10n->homeJCancelMessage(self->_r.who(*l10n), self->_r.fileName);
    options.confirmLabel = l10n->homeJWithdraw();
    options.destructive = true;
    QCoro::Task<bool> asking = confirm(self.data(), l10n->homeJCancelTitle(), options);
    const bool yes = co_await std::move(asking);
    // While the question was open the screen may have been closed or another job started, so both
    // conditions are tested again.
    if (!yes || !self || self->busy()) {
        co_return;
    }
    SignRequestService* service = signRequestsOf(self);
    // Copied after the question, so an update that arrived while it was open is included.
    const WithdrawSigningRequest request{self->_r};
    BusyState::ContextWork work = [service, request](JobContext job) {
        return runWithdrawSigning(service, request, std::move(job));
    };
    QCoro::Task<bool> running = self->_busy.runBusyInContext(std::move(work));
    const bool done = co_await std::move(running);
    if (done && self) {
        closeWith(self, QVariant(true));
    }
}

QCoro::Task<void> JourneyScreen::addPerson()
{
    return addPersonOf(this);
}

// Collects the person before turning busy, so the screen is not held while the form is being
// filled in. Dismissing the form ends the action without a request.
QCoro::Task<void> JourneyScreen::addPersonOf(QPointer<JourneyScreen> self)
{
    if (!self || self->busy()) {
        co_return;
    }
    QCoro::Task<std::optional<PersonAnswer>> asking = askForPerson(self.data());
    const std::optional<PersonAnswer> person = co_await std::move(asking);
    if (!person || !self || self->busy()) {
        co_return;
    }
    SignRequestService* service = signRequestsOf(self);
    // Built from the current _r once the form has closed, not from the request as it was when the
    // form opened.
    const AddSignerRequest request{self->_r, person->email, person->name};
    std::function<JobTask<SignRequest>(JobContext)> start = [service, request](JobContext job) {
        return runAddSigner(service, request, std::move(job));
    };
    std::function<void(SignRequest)> keep = [self, request](SignRequest updated) {
        self->replaceRequest(updated);
        // Named by shownName rather than by the typed name, which may be empty.
        showSnack(self.data(), catalogueOf(self)->homeJAdded(request.shownName()));
    };
    QCoro::Task<bool> running = self->_busy.runKeeping(std::move(start), std::move(keep));
    co_await std::move(running);
}

QCoro::Task<void> JourneyScreen::saveSigned()
{
    return saveSignedOf(this);
}

// Opens the signed copy and downloads it first if needed. The path is kept in _signedCopy, so a
// second tap opens the same file without another job.
QCoro::Task<void> JourneyScreen::saveSignedOf(QPointer<JourneyScreen> self)
{
    if (!self || self->busy()) {
        co_return;
    }
    SignRequestService* service = signRequestsOf(self);
    const SaveSignedCopyRequest request{self->_r};
    // A copy downloaded before is opened again.
    bool done = self->_signedCopy && QFileInfo::exists(*self->_signedCopy);
    if (!done) {
        std::function<JobTask<SaveSignedCopyResult>(JobContext)> start = [service, request](JobContext job) {
            return runSaveSignedCopy(service, request, std::move(job));
        };
        std::function<void(SaveSignedCopyResult)> keep = [self](SaveSignedCopyResult saved) {
            self->_signedCopy = saved.file;
        };
        QCoro::Task<bool> running = self->_busy.runKeeping(std::move(start), std::move(keep));
        done = co_await std::move(running);
    }
    // The document opens once the job has ended, so viewing it does not
    // keep the screen busy.
    if (done && self && self->_signedCopy) {
        // Copied out of the screen, because the member disappears with it if the page is closed
        // while the document is being opened.
        const QString file = *self->_signedCopy;
        QCoro::Task<void> opening = openDocument(self.data(), file);
        co_await std::move(opening);
    }
}

QCoro::Task<void> JourneyScreen::signHere(int recipientIndex)
{
    return signHereOf(this, recipientIndex);
}

// Hands the screen to one recipient, takes over the updated request if one comes back, and then
// refreshes in either case, so changes made elsewhere in the meantime show as well.
QCoro::Task<void> JourneyScreen::signHereOf(QPointer<JourneyScreen> self, int recipientIndex)
{
    // The index comes from a row built earlier, so it is checked against the recipients held now;
    // one out of range ends the action quietly.
    if (!self || self->busy() || recipientIndex < 0 || recipientIndex >= self->_r.recipients.size()) {
        co_return;
    }
    {
        // Both are copies, because _r can be replaced while the in-person page is open and a
        // reference into its recipients would then dangle.
        const SignRequest request = self->_r;
        const SignRecipient recipient = request.recipients.at(recipientIndex);
        QCoro::Task<std::optional<SignRequest>> handing = InPersonScreen::open(self.data(), request, recipient);
        const std::optional<SignRequest> updated = co_await std::move(handing);
        if (updated && self) {
            self->replaceRequest(*updated);
        }
    }
    if (self) {
        // Started after replaceRequest, so it notes the raised generation and its listing is
        // accepted. Started earlier, it would be dropped as outdated.
        QCoro::Task<void> again = refreshOf(self);
        co_await std::move(again);
    }
}

} // namespace orvel
