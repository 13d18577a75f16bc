/*
 * Checks the job manager from submission to stored history. Work is handed over as a function that
 * returns a coroutine. The manager runs a limited number at once, queues the rest, gathers outputs
 * and progress through the job's context, and ends each job as done, failed or cancelled. Most
 * tests hold their work on a flag, look at the list while it waits, then set the flag and let the
 * event loop turn. Timing limits are set per test, and the history tests write JSON to the
 * preference store before a manager loads it.
 */
#include "services/jobs/job_manager.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/invalid_input_error.h"
#include "core/preference_store.h"
#include "services/io/file_write.h"
#include "sheaf/types/pdf_errors.h"

#include "support/storage_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

#include <QCoroFuture>

#include <gtest/gtest.h>

using namespace orvel;
using namespace std::chrono_literals;
using orvel::testing::drainEvents;
using orvel::testing::runTask;
using orvel::testing::waitUntil;
using Token = std::shared_ptr<CancelToken>;

namespace {

// A task that waits on a flag; the flag lives in the test.
JobTask<int> waitFor(const bool* release, int value)
{
    // A flag that is already set ends the work without a single sleep. Otherwise it is read again
    // every 5 ms, so whatever it points to has to outlast the work.
    while (!*release) {
        co_await jobSleep(5ms);
    }
    co_return value;
}

// Work that ignores its token: it turns until released.
struct Stubborn {
    bool release = false;
    // Counts rounds of the loop, so a test can tell that cancelled work is still going.
    int turns = 0;
    bool returned = false;
};

// The shared pointer is held by the coroutine's frame, so work that goes on after its job was
// given up still writes to live memory.
JobTask<int> stubbornWork(std::shared_ptr<Stubborn> work, int value)
{
    while (!work->release) {
        ++work->turns;
        co_await jobSleep(5ms);
    }
    work->returned = true;
    co_return value;
}

// Reports pages 0, 1 and 2 of 3 with a cancellation check after each wait, and only then creates
// the file. Work cancelled during the pages therefore has no output to clean up.
JobTask<QString> makeOutput(StorageService* storage, JobContext context, QString name)
{
    const JobReport report = context.progress();
    for (int page = 0; page < 3; ++page) {
        report(JobProgress{page, 3, std::nullopt, JobStep::page});
        co_await jobSleep(5ms);
        context.checkCancelled();
    }
    // Named and recorded after several waits.
    const NewFileOptions options{true, true, context};
    // Nothing here calls addOutput: the context inside the options is what ties the new file to
    // the job.
    const QString path = co_await storage->newFile(name, "PDFs", options);
    co_await writeBytesAtomic(path, "%PDF-1.7 tiny");
    report(JobProgress{3, 3, std::nullopt, JobStep::page});
    context.setSummary([](const AppLocalizations&) { return QStringLiteral("3 pages"); });
    co_return path;
}

// Both files are complete before the throw, so their absence afterwards shows that the manager
// deleted them and not that they were never written.
JobTask<void> writeTwoThenThrow(StorageService* storage, JobContext job)
{
    const NewFileOptions options{true, true, job};
    for (const char* name : {"one.pdf", "two.pdf"}) {
        const QString path = co_await storage->newFile(name, "PDFs", options);
        co_await writeBytesAtomic(path, "data");
        co_await jobSleep(2ms);
    }
    throw AppException(QStringLiteral("Could not finish"));
}

JobTask<void> writeThenDelete(StorageService* storage, JobContext job)
{
    const NewFileOptions options{true, true, job};
    const QString p = co_await storage->newFile("tmp.pdf", "PDFs", options);
    co_await writeBytesAtomic(p, "x");
    // The job has already recorded this path, so the manager has to notice at the end that the
    // file is gone.
    QFile::remove(p);
    co_await jobSleep(2ms);
}

JobTask<void> throwCancelled(bool fromEngine)
{
    // The wait makes the exception come out of a resumed coroutine and not out of the call that
    // submits the work.
    co_await jobSleep(2ms);
    if (fromEngine) {
        throw sheaf::PdfCancelled();
    }
    throw JobCancelled();
}

JobTask<void> sleepThen(std::chrono::milliseconds ms)
{
    co_await jobSleep(ms);
}

// Runs until its job is cancelled, then counts itself stopped.
JobTask<int> untilCancelled(Token token, std::shared_ptr<int> stopped)
{
    while (!token->isCancelled()) {
        co_await jobSleep(5ms);
    }
    // Reached only after the token was seen cancelled, so the shared count tells how many running
    // jobs got the message.
    ++*stopped;
    co_return 0;
}

// A null error means the task succeeded, but only once ended is true. Before that it means nothing
// yet.
struct Outcome {
    bool ended = false;
    std::exception_ptr error;
};

// Awaits result and keeps how it ended, for a test that must not hang on it.
QCoro::Task<void> keepOutcome(QCoro::Task<int> result, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(result);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // Set last, on both paths, so whoever sees it can already read the error.
    outcome->ended = true;
}

// A wait that knows nothing of jobs: a QCoro task on a worker's future, like
// the preference store's writes.
QCoro::Task<void> plainWait(const bool* release)
{
    while (!*release) {
        // Each round waits on a pool thread and comes back through the worker's future, which has
        // no knowledge of the job it is awaited for.
        co_await QtConcurrent::run([] { QThread::msleep(2); });
    }
}

// After a plain await the work still acts for its job: it names an output,
// writes it, and fails or checks for cancellation.
JobTask<void> awaitPlainThenWrite(PreferenceStore* prefs, StorageService* storage, QString name, const bool* release,
                                  bool fail, bool* pastCheck, JobContext job)
{
    co_await prefs->setString("work_note", name);
    const NewFileOptions options{true, true, job};
    const QString path = co_await storage->newFile(name, "PDFs", options);
    co_await writeBytesAtomic(path, "%PDF-1.7 tiny");
    // By now the output exists and is recorded. A test that waits for the file to appear can
    // cancel here, with the work held before its check.
    co_await plainWait(release);
    job.checkCancelled();
    *pastCheck = true;
    if (fail) {
        throw AppException(QStringLiteral("Could not finish"));
    }
}

// Runs the task to its end and returns its exception, or null if it had none. The task is taken by
// value because running it uses it up, and its result is dropped.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

class JobManagerTest : public orvel::testing::StorageTest {
protected:
    // The base fixture goes first, since the manager is built on the preferences and storage it
    // provides.
    void SetUp() override
    {
        StorageTest::SetUp();
        jobs = std::make_unique<JobManager>(prefs.get());
        jobs->setStorage(storage.get());
    }
    // Output-less jobs stay listed only when not quick; the threshold moves
    // instead of the tests waiting it out.
    void setQuickJob(std::chrono::milliseconds quickJob)
    {
        // Starts from default timings and replaces all of them, so a call undoes whatever other
        // limit a test set before it.
        JobManager::Timing timing;
        timing.quickJob = quickJob;
        jobs->setTiming(timing);
    }
    void TearDown() override
    {
        // A test may already have deleted the manager. If not, its pending writes are finished and
        // it goes before the base fixture takes down the store and storage it points to.
        if (jobs) {
            runTask(jobs->flushHistory());
        }
        jobs.reset();
        StorageTest::TearDown();
    }
    std::unique_ptr<JobManager> jobs;
};

TEST_F(JobManagerTest, RunsAJobEndToEndAndKeepsItsHistory)
{
    runTask(jobs->load());
    QList<JobProgress> seen;
    QObject::connect(jobs.get(), &JobManager::changed, [&] {
        // A change may be announced while no job is listed, and first() on an empty list is not
        // allowed.
        if (!jobs->jobs().isEmpty()) {
            seen.append(jobs->jobs().first()->progress);
        }
    });
    StorageService* s = storage.get();
    SubmitOptions options;
    options.toolId = ToolId::compressPdf;
    options.inputCount = 1;
    auto result = jobs->submit<QString>(
        "Compressing", [s](JobContext context) { return makeOutput(s, context, "report.pdf"); }, options);
    // No event loop has turned yet: with a slot free, submit itself starts the job.
    EXPECT_EQ(jobs->jobs().first()->status, JobStatus::running);
    const QString output = runTask(std::move(result));
    EXPECT_EQ(output, lib("report.pdf"));
    EXPECT_TRUE(QFile::exists(output));

    auto job = jobs->jobs().first();
    EXPECT_EQ(job->status, JobStatus::done);
    EXPECT_EQ(job->outputs, QStringList({output}));
    EXPECT_TRUE(job->partial.isEmpty());
    EXPECT_EQ(job->summary, QString("3 pages"));
    EXPECT_TRUE(job->progress.isEmpty());
    // Change signals are throttled, so not every report has to be seen. It is enough that one with
    // the total of 3 came through.
    EXPECT_TRUE(std::any_of(seen.cbegin(), seen.cend(), [](const JobProgress& p) { return p.total == 3; }));

    runTask(jobs->flushHistory());
    const QString stored = prefs->getString("job_history_v1").value_or(QString());
    // Library files are stored relative to the library's root, not by their absolute path.
    EXPECT_TRUE(stored.contains("library:report.pdf")) << stored.toStdString();

    // A second manager on the same store has nothing in memory, so all it lists comes from the
    // saved text, with the stored path turned back into a full one.
    JobManager reloaded(prefs.get());
    reloaded.setStorage(storage.get());
    reloaded.holdHistoryUntilLoaded();
    runTask(reloaded.load());
    ASSERT_EQ(reloaded.jobs().size(), 1);
    EXPECT_EQ(reloaded.jobs().first()->outputs, QStringList({output}));
    EXPECT_EQ(reloaded.jobs().first()->status, JobStatus::done);
    EXPECT_EQ(reloaded.jobs().first()->title, "Compressing");
}

TEST_F(JobManagerTest, AtMostThreeRunFourthWaitsInOrder)
{
    bool release[4] = {false, false, false, false};
    std::vector<QCoro::Task<int>> results;
    for (int i = 0; i < 4; ++i) {
        // Each piece of work gets the address of its own array element, captured by value, because
        // the loop's variables are gone before the work ends.
        const bool* flag = &release[i];
        results.push_back(jobs->submit<int>(QString("job %1").arg(i), [flag, i](JobReport, Token) { return waitFor(flag, i); }));
    }
    // The list holds shared pointers, so list[0], the fourth job, can be watched as its status
    // changes. list[3] is the first job submitted.
    auto list = jobs->jobs(); // newest first
    EXPECT_EQ(list[0]->status, JobStatus::queued);
    EXPECT_EQ(list[3]->status, JobStatus::running);
    EXPECT_EQ(jobs->runningCount(), 3);
    release[0] = true;
    EXPECT_EQ(runTask(std::move(results[0])), 0);
    // The freed slot goes to the waiting job only once the event loop has turned, so its start is
    // waited for.
    EXPECT_TRUE(waitUntil([&] { return list[0]->status == JobStatus::running; }));
    release[1] = release[2] = release[3] = true;
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(runTask(std::move(results[i])), i);
    }
}

TEST_F(JobManagerTest, CancellingAQueuedJobEndsItAtOnce)
{
    bool release = false;
    std::vector<QCoro::Task<int>> running;
    for (int i = 0; i < 3; ++i) {
        running.push_back(jobs->submit<int>("busy", [&release](JobReport, Token) { return waitFor(&release, 0); }));
    }
    bool started = false;
    // This work must never begin: it would note that it started and then read through a null flag.
    auto queued = jobs->submit<int>("queued", [&started](JobReport, Token) {
        started = true;
        return waitFor(nullptr, 0);
    });
    const auto job = jobs->jobs().first();
    jobs->cancel(job->id);
    EXPECT_EQ(job->status, JobStatus::cancelled);
    auto error = failureOf(std::move(queued));
    EXPECT_THROW(std::rethrow_exception(error), JobCancelled);
    release = true;
    for (auto& t : running) {
        runTask(std::move(t));
    }
    // Checked only after the three busy jobs have ended, because a freed slot is what would have
    // started the queued work.
    EXPECT_FALSE(started);
}

// A manager deleted with jobs running and queued: whoever awaits them hears
// them end as cancelled, and the running work is told to stop.
TEST_F(JobManagerTest, JobsOfADeletedManagerEndCancelled)
{
    auto stopped = std::make_shared<int>(0);
    std::vector<std::shared_ptr<Outcome>> outcomes;
    // One job more than may run, so the deletion meets a queued job as well as running ones.
    for (int i = 0; i < JobManager::maxRunning + 1; ++i) {
        auto outcome = std::make_shared<Outcome>();
        outcomes.push_back(outcome);
        unawaited(keepOutcome(
            jobs->submit<int>("busy",
                              [stopped](JobReport, Token token) { return untilCancelled(std::move(token), stopped); }),
            outcome));
    }
    ASSERT_EQ(jobs->runningCount(), JobManager::maxRunning);
    jobs.reset();
    for (const auto& outcome : outcomes) {
        ASSERT_TRUE(waitUntil([&] { return outcome->ended; }));
        ASSERT_TRUE(outcome->error);
        EXPECT_THROW(std::rethrow_exception(outcome->error), JobCancelled);
    }
    // Only the running jobs had work to stop. The queued one ends with its error but never counts
    // itself, so the total is maxRunning and not one more.
    EXPECT_TRUE(waitUntil([&] { return *stopped == JobManager::maxRunning; }));
}

// A cancelled job whose work ignores its token keeps its run slot until the
// work returns or the grace period runs out, whichever comes first; the
// work's late return changes nothing.
TEST_F(JobManagerTest, CancelledRunningJobKeepsItsSlotForTheGracePeriod)
{
    // Gives an empty pointer when no job has the title, which the callers check before they use
    // it.
    const auto titled = [&](const QString& title) {
        for (const auto& job : jobs->jobs()) {
            if (job->title == title) {
                return job;
            }
        }
        return std::shared_ptr<const Job>();
    };
    // A grace period no run outlasts: the slot frees only when the work returns.
    JobManager::Timing timing;
    timing.grace = 10min;
    jobs->setTiming(timing);
    // Shared with the work, which may outlive a failed test.
    std::vector<std::shared_ptr<Stubborn>> work;
    for (int i = 0; i < 4; ++i) {
        work.push_back(std::make_shared<Stubborn>());
    }
    std::vector<QCoro::Task<int>> tasks;
    for (int i = 0; i < 3; ++i) {
        const std::shared_ptr<Stubborn> mine = work[i];
        tasks.push_back(jobs->submit<int>(QStringLiteral("stubborn %1").arg(i),
                                          [mine](JobReport, Token) { return stubbornWork(mine, 1); }));
    }
    // Static, so the lambdas can use it without a capture and it outlasts any work that still
    // reads it.
    static const bool go = true;
    auto fourth = jobs->submit<int>("fourth", [](JobReport, Token) { return waitFor(&go, 4); });
    const auto cancelled = titled("stubborn 0");
    const auto waiting = titled("fourth");
    ASSERT_TRUE(cancelled && waiting);
    jobs->cancel(cancelled->id);
    EXPECT_EQ(cancelled->status, JobStatus::cancelled);
    // Cancelled for the list and for its caller, the job still counts as winding down, and that is
    // what holds its slot.
    EXPECT_EQ(jobs->windingDownCount(), 1);
    EXPECT_THROW(std::rethrow_exception(failureOf(std::move(tasks[0]))), JobCancelled);
    // The cancelled work goes on turning while the job behind it waits.
    const int turnsAtCancel = work[0]->turns;
    // Three more turns show that the work is truly running after the cancel. Draining the events
    // then gives a start made too early the chance to show.
    ASSERT_TRUE(waitUntil([&] { return work[0]->turns >= turnsAtCancel + 3; }));
    drainEvents();
    EXPECT_EQ(waiting->status, JobStatus::queued);
    work[0]->release = true;
    EXPECT_TRUE(waitUntil([&] { return waiting->status != JobStatus::queued; }));
    EXPECT_TRUE(work[0]->returned);
    EXPECT_EQ(runTask(std::move(fourth)), 4);
    EXPECT_EQ(cancelled->status, JobStatus::cancelled);

    // A short grace period frees the slot though the work never returns.
    timing.grace = 1ms;
    jobs->setTiming(timing);
    const std::shared_ptr<Stubborn> overdueWork = work[3];
    auto third = jobs->submit<int>("overdue", [overdueWork](JobReport, Token) { return stubbornWork(overdueWork, 1); });
    auto fifth = jobs->submit<int>("fifth", [](JobReport, Token) { return waitFor(&go, 5); });
    const auto overdue = titled("overdue");
    const auto next = titled("fifth");
    ASSERT_TRUE(overdue && next);
    ASSERT_EQ(next->status, JobStatus::queued);
    jobs->cancel(overdue->id);
    // No event has run since the cancel, so even a grace period of 1 ms cannot have freed the slot
    // yet.
    EXPECT_EQ(next->status, JobStatus::queued);
    EXPECT_THROW(std::rethrow_exception(failureOf(std::move(third))), JobCancelled);
    ASSERT_TRUE(waitUntil([&] { return next->status != JobStatus::queued; }));
    EXPECT_EQ(runTask(std::move(fifth)), 5);
    // The fifth job has finished while the overdue work is still going, so it was the grace period
    // that freed the slot.
    EXPECT_FALSE(overdueWork->returned);
    // All the work is let go and waited for, so none of it runs on into the next test. The overdue
    // job's late return must not change its status.
    for (const auto& w : work) {
        w->release = true;
    }
    runTask(std::move(tasks[1]));
    runTask(std::move(tasks[2]));
    ASSERT_TRUE(waitUntil([&] { return overdueWork->returned; }));
    drainEvents();
    EXPECT_EQ(jobs->runningCount(), 0);
    EXPECT_EQ(overdue->status, JobStatus::cancelled);
}

TEST_F(JobManagerTest, WatchdogFailsASilentJobButNotOneThatReports)
{
    JobManager::Timing timing;
    // The normal limit of 200 ms applies to a job without a tool id, as the silent and the chatty
    // one are. The text extraction below falls under the long limit.
    timing.watchdog = 200ms;
    timing.longWatchdog = 10min; // far past anything the test waits for
    jobs->setTiming(timing);
    bool release = false;
    SubmitOptions longOptions;
    longOptions.toolId = ToolId::extractText;
    auto extract = jobs->submit<int>("extract", [&release](JobReport, Token) { return waitFor(&release, 2); }, longOptions);
    QTimer ticker; // ends with the test, before release goes out of scope
    int reports = 0;
    auto chatty = jobs->submit<int>("chatty", [&release, &ticker, &reports](JobReport report, Token) {
        // A report every 10 ms comes well within the 200 ms limit, and each one has to start the
        // wait anew.
        QObject::connect(&ticker, &QTimer::timeout, [report, &reports] {
            ++reports;
            report(JobProgress{1, 10, std::nullopt, std::nullopt});
        });
        ticker.start(10);
        return waitFor(&release, 1);
    });
    // The silent job starts after the other two: by the time its limit runs
    // out, theirs has too, and their watchdogs, due first, have had their turn.
    ASSERT_TRUE(waitUntil([&] { return reports >= 5; }));
    auto silent = jobs->submit<int>("silent", [&release](JobReport, Token) { return waitFor(&release, 0); });
    const auto silentJob = jobs->jobs()[0];
    const auto chattyJob = jobs->jobs()[1];
    const auto extractJob = jobs->jobs()[2];
    try {
        runTask(std::move(silent));
        FAIL() << "expected a time-out";
    } catch (const AppException& e) {
        // The caller gets the same catalogue text that the job keeps as its error.
        EXPECT_EQ(e.message(), currentL10n()->jobTimedOut());
    }
    drainEvents();
    EXPECT_EQ(silentJob->status, JobStatus::failed);
    EXPECT_EQ(silentJob->error, currentL10n()->jobTimedOut());
    EXPECT_EQ(extractJob->status, JobStatus::running);
    EXPECT_EQ(chattyJob->status, JobStatus::running);
    // The work of the timed-out job still polls this flag too, so setting it lets that work end as
    // well.
    release = true;
    EXPECT_EQ(runTask(std::move(chatty)), 1);
    EXPECT_EQ(runTask(std::move(extract)), 2); // past the normal limit: still alive
}

TEST_F(JobManagerTest, FailedJobDeletesItsOutputs)
{
    StorageService* s = storage.get();
    auto result = jobs->submit<void>("failing", [s](JobContext job) { return writeTwoThenThrow(s, job); });
    try {
        runTask(std::move(result));
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), "Could not finish");
    }
    const auto job = jobs->jobs().first();
    EXPECT_EQ(job->status, JobStatus::failed);
    EXPECT_EQ(job->error, QString("Could not finish"));
    // The job failed, so its two finished files are removed both from its record and from the
    // disk.
    EXPECT_TRUE(job->outputs.isEmpty());
    EXPECT_FALSE(QFile::exists(lib("one.pdf")));
    EXPECT_FALSE(QFile::exists(lib("two.pdf")));
}

TEST_F(JobManagerTest, WorkKeepsItsJobAfterAwaitingAPlainTask)
{
    PreferenceStore* p = prefs.get();
    StorageService* s = storage.get();
    // Already true, so the plain wait ends at once and the first job goes on to its failure.
    const bool go = true;
    bool past = false;
    // Fails after the await: the output it named is deleted.
    auto failed = jobs->submit<void>("fails", [=, &go, &past](JobContext job) {
        return awaitPlainThenWrite(p, s, "late.pdf", &go, true, &past, job);
    });
    EXPECT_THROW(runTask(std::move(failed)), AppException);
    EXPECT_EQ(jobs->jobs().first()->status, JobStatus::failed);
    EXPECT_TRUE(jobs->jobs().first()->outputs.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(lib("late.pdf")));
    // The library listing is asked as well, so the file has to be gone from there and not only
    // from the disk.
    EXPECT_TRUE(runTask(storage->listLibrary()).isEmpty());

    // Cancelled while waiting after such an await: the work stops at its
    // next check, the job ends cancelled and its output is gone.
    bool release = false;
    past = false;
    auto cancelled = jobs->submit<void>("cancelled", [=, &release, &past](JobContext job) {
        return awaitPlainThenWrite(p, s, "cut.pdf", &release, false, &past, job);
    });
    // Once the file is there, the output has been named and the work is on its way to the wait. A
    // cancel before that would not test the clean-up.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(lib("cut.pdf")); }));
    const qint64 id = jobs->jobs().first()->id;
    jobs->cancel(id);
    release = true;
    EXPECT_THROW(runTask(std::move(cancelled)), JobCancelled);
    // The caller hears of the cancellation without waiting for the work to return, so the checks
    // below wait until no job counts as running.
    EXPECT_TRUE(waitUntil([&] { return jobs->runningCount() == 0; }));
    EXPECT_FALSE(past);
    EXPECT_EQ(jobs->job(id)->status, JobStatus::cancelled);
    EXPECT_FALSE(QFileInfo::exists(lib("cut.pdf")));
}

TEST_F(JobManagerTest, InterleavedJobsRecordTheirOwnOutputs)
{
    PreferenceStore* p = prefs.get();
    StorageService* s = storage.get();
    bool release = false;
    bool pastA = false, pastB = false;
    auto a = jobs->submit<void>("a", [=, &release, &pastA](JobContext job) {
        return awaitPlainThenWrite(p, s, "a.pdf", &release, false, &pastA, job);
    });
    auto b = jobs->submit<void>("b", [=, &release, &pastB](JobContext job) {
        return awaitPlainThenWrite(p, s, "b.pdf", &release, false, &pastB, job);
    });
    // Both files exist before either job is released, so the two jobs were under way together when
    // they recorded their outputs.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(lib("a.pdf")) && QFileInfo::exists(lib("b.pdf")); }));
    release = true;
    runTask(std::move(a));
    runTask(std::move(b));
    ASSERT_EQ(jobs->jobs().size(), 2);
    // Newest first, so index 0 is the job submitted second.
    EXPECT_EQ(jobs->jobs().at(0)->outputs, QStringList({lib("b.pdf")}));
    EXPECT_EQ(jobs->jobs().at(1)->outputs, QStringList({lib("a.pdf")}));
}

TEST_F(JobManagerTest, ThrowingJobCancelledEndsCancelledNotFailed)
{
    for (bool fromEngine : {false, true}) {
        auto result = jobs->submit<void>("declined", [fromEngine](JobReport, Token) { return throwCancelled(fromEngine); });
        // Whichever exception the work throws, the caller gets JobCancelled: the engine's own kind
        // of cancellation is turned into the job's.
        EXPECT_THROW(runTask(std::move(result)), JobCancelled);
        EXPECT_EQ(jobs->jobs().first()->status, JobStatus::cancelled);
        EXPECT_FALSE(jobs->jobs().first()->error);
    }
}

TEST_F(JobManagerTest, QuickOutputlessSuccessLeavesNoTrace)
{
    QSignalSpy away(jobs.get(), &JobManager::finishedAway);
    // A job of 5 ms is far below a threshold of 10 minutes and has no output, so it is removed
    // from the list and not announced either.
    setQuickJob(10min);
    runTask(jobs->submit<void>("quick", [](JobReport, Token) { return sleepThen(5ms); }));
    EXPECT_TRUE(jobs->jobs().isEmpty());
    EXPECT_EQ(away.count(), 0);
    // A wait never ends early, so this one outlasts the threshold.
    setQuickJob(20ms);
    runTask(jobs->submit<void>("slow", [](JobReport, Token) { return sleepThen(60ms); }));
    ASSERT_EQ(jobs->jobs().size(), 1);
    EXPECT_EQ(jobs->jobs().first()->status, JobStatus::done);
}

TEST_F(JobManagerTest, OutputDeletedByTheWorkIsLeftOut)
{
    // At a threshold of 0 no job is quick, so this one stays listed although it ends without
    // outputs.
    setQuickJob(0ms);
    StorageService* s = storage.get();
    runTask(jobs->submit<void>("vanishing", [s](JobContext job) { return writeThenDelete(s, job); }));
    ASSERT_EQ(jobs->jobs().size(), 1);
    EXPECT_EQ(jobs->jobs().first()->status, JobStatus::done);
    EXPECT_TRUE(jobs->jobs().first()->outputs.isEmpty());
}

TEST_F(JobManagerTest, ProgressNotificationsAreThrottled)
{
    // The limit is shared by all jobs; a wide one keeps the test calm on a
    // busy machine.
    JobManager::Timing timing;
    timing.progressInterval = 400ms;
    jobs->setTiming(timing);
    bool release = false;
    JobReport captured;
    auto task = jobs->submit<int>("progress", [&](JobReport report, Token) {
        // submit calls this function before it returns, so the report can be used from the test
        // right after it.
        captured = report;
        return waitFor(&release, 0);
    });
    // The spy is made after the submission, so the signals of the job's start are not counted.
    QSignalSpy spy(jobs.get(), &JobManager::changed);
    captured(JobProgress{1, 10, std::nullopt, std::nullopt});
    drainEvents(); // what the first report set going has run
    captured(JobProgress{2, 10, std::nullopt, std::nullopt});
    // The first report is announced at once, and the second falls within the 400 ms and adds no
    // signal. The next one, 10 of 10, goes out in spite of the limit, which makes two.
    EXPECT_EQ(spy.count(), 1);
    captured(JobProgress{10, 10, std::nullopt, std::nullopt});
    EXPECT_EQ(spy.count(), 2);
    release = true;
    runTask(std::move(task));
}

TEST_F(JobManagerTest, AnnouncesOnlyWhenItsScreenIsNotShowing)
{
    QSignalSpy away(jobs.get(), &JobManager::finishedAway);
    setQuickJob(0ms);
    QObject screen;
    bool showing = true;
    // The manager knows nothing of windows and asks this function whether the screen that owns a
    // job is in view.
    jobs->isRouteShowing = [&](QObject* route) { return route == &screen && showing; };
    SubmitOptions options;
    options.owner = &screen;
    runTask(jobs->submit<void>("shown", [](JobReport, Token) { return sleepThen(2ms); }, options));
    EXPECT_EQ(away.count(), 0);
    bool release = false;
    auto later = jobs->submit<int>("away", [&release](JobReport, Token) { return waitFor(&release, 0); }, options);
    EXPECT_TRUE(jobs->activeFor(&screen));
    // After release the job no longer belongs to the screen, so its end is announced although the
    // screen still counts as showing.
    jobs->release(&screen);
    EXPECT_FALSE(jobs->activeFor(&screen));
    release = true;
    runTask(std::move(later));
    EXPECT_EQ(away.count(), 1);
    // In the background the desktop's notifications show it; with no
    // notification service to take it the window is told instead.
    jobs->bridge().setNotificationBus(QDBusConnection(QStringLiteral("no-bus")));
    jobs->isForeground = [] { return false; };
    runTask(jobs->submit<void>("background", [](JobReport, Token) { return sleepThen(2ms); }));
    // The desktop's notification service is asked first, off the loop.
    EXPECT_TRUE(waitUntil([&] { return away.count() == 2; }));
    // Gives a second announcement of the same job the chance to arrive before the count is checked
    // again.
    drainEvents();
    EXPECT_EQ(away.count(), 2);
}

TEST_F(JobManagerTest, RelocateOutputsMatchesNormalisedPaths)
{
    StorageService* s = storage.get();
    const QString out =
        runTask(jobs->submit<QString>("make", [s](JobContext context) { return makeOutput(s, context, "moved.pdf"); }));
    // The "/./" makes this a different string for the same file, so a plain comparison with the
    // recorded output would find nothing.
    const QString redundant = storage->libraryRoot() + "/./moved.pdf";
    jobs->relocateOutputs({{redundant, lib("My Folders/T/moved.pdf")}});
    EXPECT_EQ(jobs->jobs().first()->outputs, QStringList({lib("My Folders/T/moved.pdf")}));
    (void)out;
}

TEST_F(JobManagerTest, FeedSummaryAveragesKnownFractions)
{
    bool release = false;
    JobReport first;
    auto a = jobs->submit<int>("a", [&](JobReport r, Token) {
        first = r;
        return waitFor(&release, 0);
    });
    auto b = jobs->submit<int>("b", [&](JobReport, Token) { return waitFor(&release, 0); });
    for (int i = 0; i < 2; ++i) {
        // The returned tasks are dropped: a job runs on without anyone waiting for its result.
        // With a and b that makes four, one of them queued.
        jobs->submit<int>("filler", [&](JobReport, Token) { return waitFor(&release, 0); });
    }
    first(JobProgress{1, 2, std::nullopt, std::nullopt});
    // a (0.5), b (no value), filler running (no value), filler queued (0).
    auto summary = jobs->feedSummary();
    // Jobs without a value are left out of the average, while the queued one counts as 0: (0.5 +
    // 0) / 2 is 25 percent. The text still counts all four jobs.
    EXPECT_EQ(summary.percent, 25);
    EXPECT_EQ(summary.text, QString("Jobs running: 4 · 25%"));
    EXPECT_EQ(summary.title, currentL10n()->jobNotifRunningTitle());
    release = true;
    runTask(std::move(a));
    runTask(std::move(b));
    // Nobody awaits the two fillers, and they read a flag local to this test, so their end is
    // waited for before it goes.
    EXPECT_TRUE(waitUntil([&] { return jobs->activeCount() == 0; }));
}

// ---- history ----

QJsonObject storedJob(qint64 id, const char* status, qint64 created)
{
    // The times, texts and error are null unless a test sets them, and the key for partial files
    // is missing altogether. A reader has to accept both.
    return QJsonObject{{"id", id},         {"title", "T"},          {"subtitle", QJsonValue()},
                       {"createdAt", created}, {"notificationId", 10001}, {"status", status},
                       {"startedAt", QJsonValue()}, {"finishedAt", QJsonValue()}, {"outputs", QJsonArray()},
                       {"summary", QJsonValue()}, {"error", QJsonValue()}};
}

class JobHistoryTest : public JobManagerTest {
protected:
    void store(const QJsonArray& array)
    {
        // Waits until the store has taken the text, so a manager loaded afterwards is sure to find
        // it.
        runTask(prefs->setString("job_history_v1", QString::fromUtf8(QJsonDocument(array).toJson())));
    }
};

TEST_F(JobHistoryTest, InterruptedJobsAndTheirPartialFilesAreCleaned)
{
    touch(lib("PDFs/half.pdf"));
    touch(path("outside.pdf"));
    QJsonObject running = storedJob(1, "running", 1000);
    running["startedAt"] = 2000;
    // Three kinds of path: a file within the library, an absolute path outside it, and a library
    // path that climbs out with "..". Only the first may be deleted.
    running["partial"] = QJsonArray{"library:PDFs/half.pdf", path("outside.pdf"), "library:../outside.pdf"};
    QJsonObject queued = storedJob(2, "queued", 3000);
    queued["notificationId"] = 10042;
    // A status nobody knows is kept and read as interrupted, whereas an id that is not a number
    // makes the entry unusable. Of the five stored entries three remain.
    QJsonObject odd = storedJob(3, "paused", 500);
    QJsonObject badId = storedJob(4, "done", 400);
    badId["id"] = "four";
    store({running, queued, odd, badId, QJsonValue("not an object")});

    runTask(jobs->load());
    const auto list = jobs->jobs();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->id, 2); // newest first
    EXPECT_EQ(list[0]->status, JobStatus::interrupted);
    // An interrupted job has no recorded end, so its start is used, and its creation time if it
    // never started: 3000 for the queued job and 2000 for the running one.
    EXPECT_EQ(list[0]->finishedAt->toMSecsSinceEpoch(), 3000);
    EXPECT_EQ(list[1]->status, JobStatus::interrupted);
    EXPECT_EQ(list[1]->finishedAt->toMSecsSinceEpoch(), 2000);
    EXPECT_TRUE(list[1]->partial.isEmpty());
    EXPECT_EQ(list[2]->status, JobStatus::interrupted);
    // load returns before the clean-up has to be finished, so the deletion is waited for.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(lib("PDFs/half.pdf")); }));
    // Stored paths never reach outside Orvel's folders.
    EXPECT_TRUE(QFile::exists(path("outside.pdf")));

    bool release = true;
    // A finished job makes the manager write its history, and the stored text with its unreadable
    // entries has to be copied aside before that.
    runTask(jobs->submit<int>("next", [&](JobReport, Token) { return waitFor(&release, 0); }));
    EXPECT_TRUE(prefs->contains("job_history_v1.damaged")); // the skipped entries are kept aside
}

TEST_F(JobHistoryTest, DamagedHistoryIsSetAsideBeforeTheFirstWrite)
{
    runTask(prefs->setString("job_history_v1", "{not json"));
    // Until the stored history has been read, nothing may be written over it, not even by a job
    // that ends first.
    jobs->holdHistoryUntilLoaded();
    bool release = true;
    auto early = jobs->submit<int>("early", [&](JobReport, Token) { return waitFor(&release, 0); });
    // The job ends before the history is loaded, and every write it asked
    // for would have reached the store.
    runTask(std::move(early));
    drainEvents();
    runTask(prefs->flush());
    EXPECT_EQ(prefs->getString("job_history_v1"), QString("{not json")); // held
    runTask(jobs->load());
    runTask(jobs->flushHistory());
    EXPECT_EQ(prefs->getString("job_history_v1.damaged"), QString("{not json"));
    EXPECT_TRUE(QJsonDocument::fromJson(prefs->getString("job_history_v1")->toUtf8()).isArray());
}

TEST_F(JobHistoryTest, HostileHistoriesAreSetAsideAndTheListStartsEmpty)
{
    const QByteArray job = QJsonDocument(storedJob(1, "done", 1000)).toJson(QJsonDocument::Compact);
    const struct {
        const char* name;
        QByteArray stored;
    } cases[] = {
        {"number out of range", "[" + job.chopped(1) + R"(,"extra":1e999}])"},
        {"nesting too deep", "[" + job + "," + QByteArray(5000, '[') + QByteArray(5000, ']') + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runTask(prefs->setString("job_history_v1", QString::fromUtf8(c.stored)));
        // Each case needs a manager that has not loaded yet. The assignment deletes the one before
        // it.
        jobs = std::make_unique<JobManager>(prefs.get());
        jobs->setStorage(storage.get());
        runTask(jobs->load());
        EXPECT_TRUE(jobs->jobs().isEmpty());
        // One bad value costs the whole list, although the first entry is sound in both cases, so
        // the full text is kept aside.
        EXPECT_EQ(prefs->getString("job_history_v1.damaged"), QString::fromUtf8(c.stored));
    }
}

TEST_F(JobHistoryTest, JobSubmittedBeforeLoadKeepsItsPlace)
{
    jobs->holdHistoryUntilLoaded();
    bool release = false;
    auto early = jobs->submit<int>("early", [&](JobReport, Token) { return waitFor(&release, 0); });
    const qint64 id = jobs->jobs().first()->id;
    // The stored entry takes the id that the running job already has. The running job wins and its
    // twin is dropped, which leaves two jobs and not three.
    QJsonObject clash = storedJob(id, "done", 1);
    clash["title"] = "stored twin";
    store({clash, storedJob(7, "done", 2)});
    runTask(jobs->load());
    ASSERT_EQ(jobs->jobs().size(), 2);
    EXPECT_EQ(jobs->jobs().first()->title, "early");
    release = true;
    runTask(std::move(early));
}

TEST_F(JobHistoryTest, SaveKeepsActiveAndFiftyNewestFinished)
{
    QJsonArray array;
    // The creation times rise with the ids, so the ten entries to be dropped are those with ids
    // 100 to 109.
    for (int i = 0; i < 60; ++i) {
        array.append(storedJob(100 + i, "done", 10000 + i));
    }
    store(array);
    runTask(jobs->load());
    bool release = false;
    auto a = jobs->submit<int>("a", [&](JobReport, Token) { return waitFor(&release, 0); });
    auto b = jobs->submit<int>("b", [&](JobReport, Token) { return waitFor(&release, 0); });
    runTask(jobs->flushHistory());
    const QJsonArray saved = QJsonDocument::fromJson(prefs->getString("job_history_v1")->toUtf8()).array();
    // The two running jobs do not count towards the fifty: 50 + 2 = 52. The list in memory is cut
    // down in the same way as the saved one.
    EXPECT_EQ(saved.size(), 52);
    EXPECT_EQ(jobs->jobs().size(), 52);
    EXPECT_FALSE(saved[0].toObject().contains("partial"));
    EXPECT_TRUE(saved[0].toObject().value("subtitle").isNull());
    EXPECT_GE(jobs->jobs().first()->notificationId, 10002);
    release = true;
    runTask(std::move(a));
    runTask(std::move(b));
}

TEST_F(JobHistoryTest, NotificationIdsMoveAboveStoredOnes)
{
    QJsonObject stored = storedJob(5, "done", 1);
    stored["notificationId"] = 10042;
    store({stored});
    runTask(jobs->load());
    bool release = true;
    runTask(jobs->submit<int>("n", [&](JobReport, Token) { return waitFor(&release, 0); }));
    EXPECT_TRUE(waitUntil([&] { return true; }));
    // The quick job left the list; its id was handed out all the same.
    bool again = false;
    auto t = jobs->submit<int>("m", [&](JobReport, Token) { return waitFor(&again, 0); });
    // The stored job holds 10042, the quick one took at least 10043, so this one gets 10044 or
    // more. A reused number could make one job's notification replace another's.
    EXPECT_GE(jobs->jobs().first()->notificationId, 10044);
    again = true;
    runTask(std::move(t));
}

TEST(JobRecord, JsonRoundTripAndTypeChecks)
{
    Job job;
    job.id = 42;
    job.title = "Merge";
    job.createdAt = QDateTime::fromMSecsSinceEpoch(1000);
    job.status = JobStatus::failed;
    job.error = "bad";
    job.outputs = {"/a.pdf"};
    job.toolId = ToolId::mergePdf;
    // Paths go through the given function on their way out and through its opposite on their way
    // in: "/a.pdf" is stored as "S/a.pdf", and mid(1) takes the letter off again.
    const QJsonObject json = job.toJson([](const QString& p) { return "S" + p; });
    EXPECT_EQ(json.keys().size(), 13 - 1); // no "partial"
    EXPECT_EQ(json["outputs"].toArray().first().toString(), "S/a.pdf");
    EXPECT_EQ(json["status"].toString(), "failed");
    const Job back = Job::fromJson(json, [](const QString& p) { return p.mid(1); });
    EXPECT_EQ(back.outputs, QStringList({"/a.pdf"}));
    EXPECT_EQ(back.status, JobStatus::failed);
    EXPECT_EQ(back.toolId, ToolId::mergePdf);
    // A stored path that resolves to nothing (it left its root) is dropped.
    QJsonObject leaving = json;
    leaving["outputs"] = QJsonArray{"library:../../x.pdf", "library:a.pdf"};
    leaving["partial"] = QJsonArray{"library:../../y.part"};
    // An empty result means that the path is not accepted. Only that path is left out, and the
    // entry itself is kept.
    const Job kept = Job::fromJson(leaving, [](const QString& p) { return p.contains("..") ? QString() : p; });
    EXPECT_EQ(kept.outputs, QStringList({"library:a.pdf"}));
    EXPECT_TRUE(kept.partial.isEmpty());
    EXPECT_EQ(toString(JobStatus::done), "JobStatus.done");
    QJsonObject wrong = json;
    // A value of the wrong type refuses the whole entry, unlike a path that does not resolve:
    // first a number as the summary, then a null among the outputs.
    wrong["summary"] = 3;
    EXPECT_THROW(Job::fromJson(wrong), InvalidInputError);
    wrong = json;
    wrong["outputs"] = QJsonArray{QJsonValue()};
    EXPECT_THROW(Job::fromJson(wrong), InvalidInputError);
}

// Numbers a stored history may hold that no integer holds: a required one
// refuses the entry, an optional time is dropped; none is cast (a cast of
// them is undefined, which the sanitizer build reports).
TEST(JobRecord, OutsideNumbersAreRefusedNotConverted)
{
    Job job;
    job.id = 7;
    job.title = "Compress";
    job.createdAt = QDateTime::fromMSecsSinceEpoch(1000);
    job.startedAt = QDateTime::fromMSecsSinceEpoch(2000);
    const QJsonObject json = job.toJson();
    // The 9.3e18 values lie just past the 64-bit range, which ends near 9.22e18. 0.5 is within it
    // but not whole, and the last three are no finite numbers.
    const double outside[] = {1.7e61, -1e300, 9.3e18, -9.3e18, 0.5, qQNaN(), qInf(), -qInf()};
    for (const double number : outside) {
        SCOPED_TRACE(number);
        QJsonObject created = json;
        created["createdAt"] = number;
        EXPECT_THROW(Job::fromJson(created), InvalidInputError);
        QJsonObject notification = json;
        // Each object starts again from the valid one, so a single field is wrong at a time and a
        // refusal can come only from that field.
        notification["notificationId"] = number;
        EXPECT_THROW(Job::fromJson(notification), InvalidInputError);
        QJsonObject started = json;
        started["startedAt"] = number;
        EXPECT_FALSE(Job::fromJson(started).startedAt.has_value());
    }
    QJsonObject largest = json;
    largest["notificationId"] = -9223372036854775808.0; // -2^63 is exact and fits
    EXPECT_EQ(Job::fromJson(largest).notificationId, std::numeric_limits<qint64>::min());
}

} // namespace

namespace {

TEST_F(JobManagerTest, GrowthCounterCountsResults)
{
    // The count is kept in the preferences and not in an object, so two separate calls add up to
    // 2.
    runTask(GrowthPrompts::onToolSuccess(prefs.get()));
    runTask(GrowthPrompts::onToolSuccess(prefs.get()));
    EXPECT_EQ(prefs->getInt("growth_tool_runs_v1"), 2);
}

TEST_F(JobManagerTest, ClearFinishedKeepsActiveJobs)
{
    // Keeps the short job listed after it ends, as otherwise there would be no finished job to
    // clear.
    setQuickJob(0ms);
    runTask(jobs->submit<void>("slow", [](JobReport, Token) { return sleepThen(2ms); }));
    bool release = false;
    auto active = jobs->submit<int>("active", [&](JobReport, Token) { return waitFor(&release, 0); });
    jobs->clearFinished();
    ASSERT_EQ(jobs->jobs().size(), 1);
    EXPECT_EQ(jobs->activeCount(), 1);
    release = true;
    runTask(std::move(active));
}

} // namespace
