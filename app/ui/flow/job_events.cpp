/*
 * Ties the job manager to the window this view sits in. The first show or reparenting that finds
 * an AppScope installs the preflight handler, connects the manager's signals and consumes a launch
 * tap; after that the signals lead to snacks or a pushed route. A preflight question runs as a
 * coroutine that suspends until its dialog closes and then returns the answer. Callbacks that can
 * outlast the view reach it through a QPointer.
 */
#include "ui/flow/job_events.h"

#include "core/async_tasks.h"
#include "core/formatters.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/jobs/job_display_title.h"
#include "services/jobs/job_manager.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/tasks_screen.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/theme_scope.h"

#include <QCoroSignal>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The view whose handler the preflight holds now.
JobEvents*& asking()
{
    static JobEvents* view = nullptr;
    return view;
}

// Results the dialog's buttons give to done(). Only second leads to anything but cancel; none, the
// value of QDialog::Rejected, counts the same as first.
enum Choice { none = 0, first = 1, second = 2 };

} // namespace

JobEvents::JobEvents(QWidget* child, QWidget* parent) : PassThroughFrame(QStringLiteral("JobEvents"), child, parent) {}

JobEvents::~JobEvents()
{
    // A view started later has put its own handler in place and is the one in asking(), so an
    // older view that ends after it must leave the handler alone. Clearing it regardless would
    // take the questions away from the newer view.
    if (_preflight && asking() == this) {
        _preflight->ask = nullptr;
        asking() = nullptr;
    }
    if (_manager) {
        disconnect(_manager, nullptr, this, nullptr);
    }
}

std::function<QWidget*()>& JobEvents::settingsScreen()
{
    static std::function<QWidget*()> factory;
    return factory;
}

bool JobEvents::event(QEvent* event)
{
    // Without a scope start() returns with _started still false, so the next show or reparenting
    // tries again; once it is true the connections are not made twice.
    if (!_started && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) {
        start();
    }
    return PassThroughFrame::event(event);
}

void JobEvents::start()
{
    AppScope* scope = AppScope::find(this);
    if (!scope) {
        return; // not under the scope yet
    }
    AppServices* services = scope->services();
    _started = true;
    _manager = services->jobs();
    _preflight = &_manager->preflight();
    QPointer<JobEvents> self(this);
    // The handler is stored outside this object, hence the guarded pointer. With no view left to
    // show the question the answer is proceed, so the job is not held up. The inner lambda
    // captures nothing, as its closure is a temporary that a coroutine must not rely on.
    _preflight->ask = [self](PreflightProblem problem) -> QCoro::Task<PreflightAnswer> {
        if (!self) {
            return []() -> QCoro::Task<PreflightAnswer> { co_return PreflightAnswer::proceed; }();
        }
        return self->ask(problem);
    };
    asking() = this;
    connect(_manager, &JobManager::changed, this, &JobEvents::checkHistory);
    connect(_manager, &JobManager::openTasksRequests, this, &JobEvents::openTasks);
    connect(_manager, &JobManager::finishedAway, this, &JobEvents::finishedAway);
    // The coroutine takes its state as parameters, which are copied into its frame; captures would
    // die with this local lambda while the task still waits. The view can go during the wait, so
    // it is checked again afterwards.
    auto tapped = [](QPointer<JobEvents> view, QPointer<JobManager> manager) -> QCoro::Task<void> {
        if (!manager) {
            co_return;
        }
        const bool tap = co_await manager->consumeLaunchTap();
        if (tap && view) {
            // Leaves the push to the event loop, since start() runs inside a show or parent change
            // event and the await may finish at once.
            QTimer::singleShot(0, view.data(), [view] {
                if (view) {
                    view->openTasks();
                }
            });
        }
    };
    unawaited(tapped(self, _manager), QStringLiteral("JobManager.consumeLaunchTap"));
}

void JobEvents::openTasks()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        return;
    }
    Route* top = navigator->top();
    if (top && top->name() == QLatin1String(TasksScreen::routeName)) {
        return;
    }
    navigator->push(TasksScreen::route());
}

void JobEvents::finishedAway(const Job& job)
{
    const auto catalogue = catalogueOf(this);
    const QString title = jobDisplayTitle(job, *catalogue);
    // Any status other than done reads as failed here.
    const QString text =
        job.status == JobStatus::done ? catalogue->jobNotifFinished(title) : catalogue->jobNotifFailed(title);
    QPointer<JobEvents> self(this);
    showSnack(this, text, SnackAction{catalogue->uiView(), [self] {
                                          if (self) {
                                              self->openTasks();
                                          }
                                      }});
}

void JobEvents::checkHistory()
{
    // Runs on every change the manager reports, so _warned is what keeps the notice from coming
    // back.
    if (_warned || !_manager || !_manager->historyNotSaved()) {
        return;
    }
    _warned = true;
    showSnack(this, catalogueOf(this)->tasksHistoryNotSaved());
}

QCoro::Task<PreflightAnswer> JobEvents::ask(PreflightProblem problem)
{
    QPointer<JobEvents> self(this);
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    const bool lowSpace = problem.kind == PreflightKind::lowSpace;
    const OrvelTheme& theme = ThemeScope::of(this);

    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("orvelDialog"));
    dialog->setProperty("orvelDialogKind", QStringLiteral("preflight"));
    dialog->setMinimumWidth(360);
    dialog->setMaximumWidth(560);
    auto* layout = kit::column(dialog, {24, 24, 24, 24}, 16);
    auto* title = new PlainLabel(lowSpace ? l10n.preflightLowSpaceTitle() : l10n.preflightLargeTitle());
    title->setObjectName(QStringLiteral("orvelDialogTitle"));
    title->setFont(kit::fontOf(theme.text.headlineSmall, title->text()));
    title->setWordWrap(true);
    layout->addWidget(title);
    auto* body = new PlainLabel(
        lowSpace ? l10n.preflightLowSpaceBody(formatBytes(problem.needed), formatBytes(problem.available))
                 : l10n.preflightLargeBody());
    body->setObjectName(QStringLiteral("orvelDialogContent"));
    body->setFont(kit::fontOf(theme.text.bodyMedium, body->text()));
    body->setWordWrap(true);
    layout->addWidget(body);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(kit::asWritten(l10n.imgCancel()));
    cancel->setProperty("orvelButton", QStringLiteral("text"));
    auto* go = new QPushButton(kit::asWritten(lowSpace ? l10n.appClearTemp() : l10n.uiContinue()));
    go->setObjectName(QStringLiteral("preflight-go"));
    go->setProperty("orvelButton", QStringLiteral("filled"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(first); });
    QObject::connect(go, &QPushButton::clicked, dialog, [dialog] { dialog->done(second); });
    actions->addWidget(cancel);
    actions->addWidget(go);
    layout->addLayout(actions);

    auto* overlay = new DialogOverlay(window(), dialog, false);
    auto closing = overlay->waitClosed();
    const int result = co_await std::move(closing);
    // Closing the dialog in any way but the second button leaves cancel. That button means
    // clearTemp when space is low and proceed for a large file, so a low-space question never
    // answers proceed.
    PreflightAnswer answer = PreflightAnswer::cancel;
    if (result == second) {
        answer = lowSpace ? PreflightAnswer::clearTemp : PreflightAnswer::proceed;
    }
    // The view may have gone during the wait, so self is checked before the navigator is looked
    // up. The route is pushed but not awaited: the caller gets clearTemp whether or not a settings
    // screen opened.
    if (answer == PreflightAnswer::clearTemp && self && settingsScreen()) {
        if (Navigator* navigator = Navigator::of(self)) {
            navigator->push(new Route(QStringLiteral("/settings"), settingsScreen()()));
        }
    }
    co_return answer;
}

} // namespace orvel
