#pragma once
// BusyState: how a tool screen runs its work. The screen holds one as a member
// (composition: a member ends before the screen's QWidget base does, so its
// end still sees the screen whole) and hands it its hooks. A run submits the
// work as a job of the JobManager with the screen's route as owner, keeps
// busy() true until the job has ended, shows a failure in the error dialog
// with a retry (only while the screen's route is the top route), and shows
// nothing for a cancellation. While a run is busy, covering the screen with
// another page or closing it leaves the notice "Still running in the
// background" with a way to the task list after 800 ms, when the job is still
// queued or running; closing it also releases the job from its owner.
// Every state change of the screen goes through setState, which drops
// changes made by the work of a cancelled job (the work passes its job).
// Main thread only.
#include "services/jobs/job_manager.h"
#include "services/jobs/job_task.h"
#include "ui/dialogs/notice_host.h"
#include "ui/navigation/route_observer.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class AppLocalizations;
class NoticeHost;
class Route;

class BusyState : public QObject, public RouteAware {
    Q_OBJECT
public:
    static constexpr int backgroundNoticeDelayMs = 800;

    struct Hooks {
        // The job's title; default: the title of the first JobTitleSource
        // (a tool's scaffold) in the screen, else the title of the tool whose
        // route holds the screen, else the catalogue's "Task".
        std::function<QString()> busyTitle;
        std::function<std::optional<QString>()> busySubtitle;
        std::function<QStringList()> busyInputs;
        // Drops the result the screen shows (after edited, and after a run
        // whose inputs were edited meanwhile).
        std::function<void()> clearResult;
    };

    using ProgressWork = std::function<JobTask<void>(JobReport)>;
    using Work = std::function<JobTask<void>()>;
    // Work handed the job's JobContext (cancellation, progress, passwords, outputs).
    using ContextWork = std::function<JobTask<void>(JobContext)>;
    // When a completed job's result is shown: only when the inputs were not
    // edited while it ran, or whenever it completed.
    enum class ShowResult { whenUnedited, whenCompleted };

    explicit BusyState(QWidget* screen, Hooks hooks = {});
    ~BusyState() override;

    bool busy() const { return _busy; }
    int editGeneration() const { return _editGeneration; }
    QObject* ownerRoute() const;
    JobManager* jobManager() const { return _jobManager; }

    // True when the job completed; false when already busy, cancelled or failed.
    QCoro::Task<bool> runBusyWithProgress(ProgressWork work);
    QCoro::Task<bool> runBusy(Work work);
    // As runBusyWithProgress; then, when the job completed and the inputs
    // were not edited meanwhile (whenCompleted: edited or not), shows its
    // result with done (through setState, on the main thread after the job:
    // the work never reaches the screen). A retry from the error dialog runs
    // both again.
    QCoro::Task<bool> runBusyInContext(ContextWork work, std::function<void()> done = {},
                                       ShowResult show = ShowResult::whenUnedited);
    // runBusyInContext over a job that gives a value: start makes the job's
    // task (in the job, with its context), keep takes the value on the main
    // thread once the job completed with the inputs unchanged.
    template <class T>
    QCoro::Task<bool> runKeeping(std::function<JobTask<T>(JobContext)> start, std::function<void(T)> keep)
    {
        auto value = std::make_shared<std::optional<T>>();
        ContextWork work = [start, value](JobContext context) {
            return holdValue<T>(start(std::move(context)), value);
        };
        std::function<void()> done = [value, keep] {
            if (*value) {
                keep(**value);
            }
        };
        QCoro::Task<bool> running = runBusyInContext(std::move(work), std::move(done));
        const bool completed = co_await std::move(running);
        co_return completed;
    }

    // As runKeeping, but take has the value whenever the job completed and
    // the screen still lives, edited inputs or not: for a value that must not
    // be lost, such as a file opened in place of what was shown or a request
    // that has gone out. A retry from the error dialog hands it over too.
    template <class T>
    QCoro::Task<bool> runTaking(std::function<JobTask<T>(JobContext)> start, std::function<void(T)> take)
    {
        auto value = std::make_shared<std::optional<T>>();
        ContextWork work = [start, value](JobContext context) {
            return holdValue<T>(start(std::move(context)), value);
        };
        std::function<void()> done = [value, take] {
            if (*value) {
                take(**value);
            }
        };
        QCoro::Task<bool> running = runBusyInContext(std::move(work), std::move(done), ShowResult::whenCompleted);
        const bool completed = co_await std::move(running);
        co_return completed;
    }

    // Applies change unless the screen is gone or job, the job whose work
    // makes the change (none for the screen's own changes), is cancelled;
    // true when applied.
    bool setState(const std::function<void()>& change, const JobContext& job = {});
    // The user changed the inputs: bumps the edit generation, runs change and
    // clears the result (through setState, so job is the job making the change, if any).
    void edited(const std::function<void()>& change = {}, const JobContext& job = {});

    // Keeps the route subscription current; runs when the screen enters a
    // route (and at every run).
    void updateSubscription();

    void didPushNext() override;

signals:
    void busyChanged(bool busy);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class T>
    static JobTask<void> holdValue(JobTask<T> task, std::shared_ptr<std::optional<T>> value)
    {
        T given = co_await std::move(task);
        value->emplace(std::move(given));
    }

    bool attached() const { return _screen && !_disposing; }
    QString busyTitle() const;
    // The tool whose route holds the screen, if any.
    std::optional<ToolId> routeTool() const;
    void tellRunsInBackground();
    static qint64 totalBytes(const QStringList& files);

    QPointer<QWidget> _screen;
    Hooks _hooks;
    bool _busy = false;
    bool _disposing = false;
    int _editGeneration = 0;
    QPointer<Route> _ownerRoute;
    QPointer<JobManager> _jobManager;
    QPointer<NoticeHost> _messenger;
    std::shared_ptr<const AppLocalizations> _localizations;
    QPointer<Route> _observedRoute;
};

} // namespace orvel
