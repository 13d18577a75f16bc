#pragma once
// JobEvents: the top of the home chain, which turns the job manager's events
// into dialogs, notices and navigation for as long as the window lives. It
// asks the preflight questions (very large file, not enough free space) in a
// dialog a click outside does not close; shows "<title> finished" or
// "<title> failed" with "View" for a job that ended away from its screen;
// opens the task list on request (unless it is already the top route); and
// warns once when the job history could not be saved. It starts when it is
// first shown under an AppScope and lets go of the preflight when it ends.
#include "services/jobs/preflight.h"
#include "ui/kit/pass_through_frame.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>

namespace orvel {

class JobManager;
struct Job;

class JobEvents : public PassThroughFrame {
    Q_OBJECT
public:
    explicit JobEvents(QWidget* child, QWidget* parent = nullptr);
    ~JobEvents() override;

    // The settings page that "Clear temporary files" opens; none until the
    // settings screen exists (then nothing opens).
    static std::function<QWidget*()>& settingsScreen();

    bool started() const { return _started; }
    bool historyWarned() const { return _warned; }

    void openTasks();
    QCoro::Task<PreflightAnswer> ask(PreflightProblem problem);

protected:
    bool event(QEvent* event) override;

private:
    void start();
    void finishedAway(const Job& job);
    void checkHistory();

    QPointer<JobManager> _manager;
    Preflight* _preflight = nullptr;
    bool _warned = false;
    bool _started = false;
};

} // namespace orvel
