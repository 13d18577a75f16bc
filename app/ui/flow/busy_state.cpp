/*
 * Runs a screen's work as a job and ties the job to the screen's state. The simpler run methods
 * wrap their work and end in runBusyInContext, which marks the screen busy, submits the job,
 * awaits it, shows the result or the error, and clears busy last. An edit counter, compared before
 * and after the job, tells whether the result still fits the inputs. The screen or this object can
 * go during an await, so both are tested again after it.
 */
#include "ui/flow/busy_state.h"

#include "core/async_tasks.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/platform/crash_reporter.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/job_title_source.h"
#include "ui/flow/tool_launcher.h"
#include "ui/navigation/navigator.h"

#include <QEvent>
#include <QFileInfo>
#include <QTimer>

namespace orvel {

BusyState::BusyState(QWidget* screen, Hooks hooks) : _screen(screen), _hooks(std::move(hooks))
{
    if (screen) {
        screen->installEventFilter(this);
    }
}

// QPointers to this object clear only in QObject's destructor, so the flag is what makes
// attached() false during this one. The notice is arranged before the release because it finds the
// job by its owner.
BusyState::~BusyState()
{
    _disposing = true;
    routeObserver().unsubscribe(this);
    if (_busy && _jobManager) {
        tellRunsInBackground();
        _jobManager->release(_ownerRoute.data());
    }
}

QObject* BusyState::ownerRoute() const
{
    return _ownerRoute.data();
}

bool BusyState::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _screen && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        updateSubscription();
    }
    return QObject::eventFilter(watched, event);
}

void BusyState::updateSubscription()
{
    if (!attached()) {
        return;
    }
    Route* route = Route::of(_screen);
    // A route that is not a page leaves the earlier subscription in place, and the same route is
    // not subscribed twice.
    if (route && route->isPageRoute() && route != _observedRoute) {
        routeObserver().unsubscribe(this);
        _observedRoute = route;
        routeObserver().subscribe(this, route);
    }
}

bool BusyState::setState(const std::function<void()>& change, const JobContext& job)
{
    if (!attached() || job.isCancelled()) {
        return false;
    }
    const bool wasBusy = _busy;
    if (change) {
        change();
    }
    if (_screen) {
        _screen->update();
    }
    // Emitted after the change, so listeners already see the new state, and only when busy really
    // switched.
    if (wasBusy != _busy) {
        emit busyChanged(_busy);
    }
    return true;
}

// The counter, the change and the clearing share one setState, so a cancelled job's edit does none
// of them. A run under way notices the new count when its job ends.
void BusyState::edited(const std::function<void()>& change, const JobContext& job)
{
    setState(
        [this, &change] {
            ++_editGeneration;
            if (change) {
                change();
            }
            if (_hooks.clearResult) {
                _hooks.clearResult();
            }
        },
        job);
}

// Without a busyTitle hook the screen must still exist, since it is searched for a title;
// runBusyInContext checks that before calling.
QString BusyState::busyTitle() const
{
    if (_hooks.busyTitle) {
        return _hooks.busyTitle();
    }
    // The first title source depth first, in child order (findChildren walks so).
    if (auto* own = qobject_cast<JobTitleSource*>(_screen.data())) {
        return own->jobTitle();
    }
    if (auto* source = _screen->findChild<JobTitleSource*>()) {
        return source->jobTitle();
    }
    // A tool screen without a scaffold (organize) still names its job after its tool.
    if (const std::optional<ToolId> tool = routeTool()) {
        return AppTool::byId(*tool).title(*catalogueOf(_screen));
    }
    return catalogueOf(_screen)->jobDefaultTitle();
}

std::optional<ToolId> BusyState::routeTool() const
{
    const Route* route = Route::of(_screen);
    return route ? toolOfRoute(route->name()) : std::nullopt;
}

// Folders and missing paths add nothing: files of 300 and 200 bytes plus a missing path give 500.
// A file listed twice counts twice.
qint64 BusyState::totalBytes(const QStringList& files)
{
    qint64 total = 0;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (info.isFile()) {
            total += info.size();
        }
    }
    return total;
}

QCoro::Task<bool> BusyState::runBusy(Work work)
{
    ProgressWork ignoring = [work](JobReport) { return work(); };
    QCoro::Task<bool> run = runBusyWithProgress(std::move(ignoring));
    const bool result = co_await std::move(run);
    co_return result;
}

QCoro::Task<bool> BusyState::runBusyWithProgress(ProgressWork work)
{
    ContextWork withContext = [work](JobContext context) { return work(context.progress()); };
    QCoro::Task<bool> run = runBusyInContext(std::move(withContext));
    const bool result = co_await std::move(run);
    co_return result;
}

QCoro::Task<bool> BusyState::runBusyInContext(ContextWork work, std::function<void()> done, ShowResult show)
{
    // Busy is set before the first await, so a second call during a run ends here with false and
    // submits nothing.
    if (_busy || !attached()) {
        co_return false;
    }
    QPointer<BusyState> self(this);
    const int generation = _editGeneration;
    bool completed = false;
    setState([this] { _busy = true; });

    // Kept in members because the background notice is also prepared from the destructor, when the
    // screen may no longer be able to supply them.
    AppServices& services = AppScope::of(_screen);
    _jobManager = services.jobs();
    _ownerRoute = Route::of(_screen);
    _messenger = NoticeHost::of(_screen);
    _localizations = catalogueOf(_screen);
    updateSubscription();

    const QStringList inputs = _hooks.busyInputs ? _hooks.busyInputs() : QStringList{};
    SubmitOptions options;
    options.subtitle = _hooks.busySubtitle ? _hooks.busySubtitle() : std::nullopt;
    options.owner = _ownerRoute.data();
    if (const auto open = services.firebase()->openToolName()) {
        options.toolId = toolIdFromString(*open);
    }
    options.inputCount = inputs.size();
    options.inputBytes = totalBytes(inputs);
    QCoro::Task<void> job = _jobManager->submit<void>(
        busyTitle(), [work](JobContext context) { return work(std::move(context)); }, options);

    std::exception_ptr failure;
    try {
        co_await std::move(job);
        completed = true;
    } catch (...) {
        failure = std::current_exception();
    }

    // With the counter at 3 on start and one edit during the job it stands at 4: whenUnedited then
    // skips done, whenCompleted still runs it.
    const bool unedited = self && self->attached() && self->_editGeneration == generation;
    const bool shown = unedited || (show == ShowResult::whenCompleted && self && self->attached());
    if (completed && shown && done) {
        self->setState(done);
    }

    // An exception from the dialog is held until busy is cleared; thrown at once, it would leave
    // the screen busy and every later run refused.
    std::exception_ptr dialogFailure;
    if (failure && !isCancellation(failure) && self && self->attached()) {
        Route* route = self->_ownerRoute.data();
        // A screen on no route counts as current. When another route is on top, the failure is not
        // shown and the run just returns false.
        const bool current = !route || route->isCurrent();
        if (current) {
            // A retry is a new run: it takes a new edit count and asks the hooks for title and
            // inputs again, but calls the same work object with whatever that captured.
            std::function<void()> retry = [self, work, done, show] {
                // After the next frame, once this run has cleared busy.
                QTimer::singleShot(0, self.data(), [self, work, done, show] {
                    if (self && self->attached()) {
                        unawaited(self->runBusyInContext(work, done, show), QStringLiteral("BusyState retry"));
                    }
                });
            };
            try {
                QCoro::Task<void> dialog = showErrorDialog(self->_screen, failure, std::move(retry));
                co_await std::move(dialog);
            } catch (...) {
                dialogFailure = std::current_exception();
            }
        }
    }
    // Tested again because the screen may have closed while the dialog was open.
    if (self && self->attached()) {
        self->setState([&] {
            self->_busy = false;
            if (completed && self->_editGeneration != generation && self->_hooks.clearResult) {
                self->_hooks.clearResult();
            }
        });
    }
    if (dialogFailure) {
        std::rethrow_exception(dialogFailure);
    }
    // True means the job completed, even if its result was not shown because of an edit.
    co_return completed;
}

void BusyState::didPushNext()
{
    tellRunsInBackground();
}

void BusyState::tellRunsInBackground()
{
    if (!_jobManager) {
        return;
    }
    // Only the id is kept for later, so the delayed check asks the manager for the job's state at
    // that time: a job that ends after 500 ms gives no notice.
    const auto job = _jobManager->activeFor(_ownerRoute.data());
    if (!_busy || !_localizations || !_messenger || !job) {
        return;
    }
    QPointer<JobManager> jobs = _jobManager;
    QPointer<NoticeHost> messenger = _messenger;
    const QString text = _localizations->jobRunningInBackground();
    const QString view = _localizations->uiView();
    const qint64 id = job->id;
    // The timer hangs on the job manager and captures nothing of this object, so the notice still
    // comes after the screen has closed.
    QTimer::singleShot(backgroundNoticeDelayMs, jobs.data(), [jobs, messenger, text, view, id] {
        const auto now = jobs ? jobs->job(id) : nullptr;
        if (!now || !now->isActive() || !messenger) {
            return;
        }
        messenger->show(text, view, [jobs] {
            if (jobs) {
                jobs->requestOpenTasks();
            }
        });
    });
}

} // namespace orvel
