/*
 * Follows one screen's job through the panel while a real job manager runs it. Jobs of another
 * screen first take the running slots, so the watched job stays queued until they are released; it
 * then reports progress and is cancelled through the panel. Flags local to the test decide when
 * jobs may end, which keeps the order of states under its control.
 */
#include "ui/kit/job_progress_panel.h"

#include "services/jobs/job_manager.h"

#include "kit_fixture.h"
#include "support/storage_fixture.h"

#include <gtest/gtest.h>

using namespace orvel;
using namespace std::chrono_literals;
using orvel::testing::waitUntil;

namespace {

// Polls the flag with short sleeps, so the thread stays free for other work. The flag is read
// through a pointer and must outlive the task.
JobTask<int> holdUntil(const bool* release, int value)
{
    while (!*release) {
        co_await jobSleep(5ms);
    }
    co_return value;
}

// Reports progress once, then waits. The cancel check after each sleep is what lets a cancel end
// it while the flag is still false.
JobTask<int> pages(JobContext job, const bool* release)
{
    job.report(JobProgress{3, 7, std::nullopt, JobStep::page});
    while (!*release) {
        co_await jobSleep(5ms);
        job.checkCancelled();
    }
    co_return 1;
}

class JobProgressPanelTest : public orvel::testing::StorageTest {};

} // namespace

TEST_F(JobProgressPanelTest, FollowsTheScreensJobFromQueuedToRunningToCancelled)
{
    JobManager jobs(prefs.get());
    jobs.setStorage(storage.get());
    orvel::testing::KitWindow win;
    QObject screen, otherScreen;
    auto* panel = win.hold(new JobProgressPanel(&jobs, &screen), {420, 200});
    EXPECT_FALSE(panel->shownJob());

    bool releaseOthers = false, releaseMine = false;
    SubmitOptions other;
    other.owner = &otherScreen;
    std::vector<QCoro::Task<int>> blockers;
    // Fills the manager to its limit, so the next job submitted has to wait.
    for (int i = 0; i < JobManager::maxRunning; ++i) {
        blockers.push_back(jobs.submit<int>(QStringLiteral("other"),
                                            [&releaseOthers, i](JobReport, std::shared_ptr<CancelToken>) {
                                                // Flag address and number go in as arguments, so the
                                                // coroutine keeps its own copies and doesn't read
                                                // the lambda's captures later.
                                                return holdUntil(&releaseOthers, i);
                                            },
                                            other));
    }
    // Another screen's jobs never show here.
    panel->refresh();
    EXPECT_FALSE(panel->shownJob());

    SubmitOptions mine;
    mine.owner = &screen;
    auto result = jobs.submit<int>(
        QStringLiteral("mine"), [&releaseMine](JobContext job) { return pages(job, &releaseMine); }, mine);
    ASSERT_TRUE(waitUntil([&] { return panel->shownJob() != nullptr; }, 2000));
    EXPECT_EQ(panel->shownJob()->status, JobStatus::queued);
    EXPECT_EQ(panel->label(), QStringLiteral("Queued"));
    EXPECT_TRUE(panel->percentText().isEmpty());
    EXPECT_TRUE(panel->elapsedText().isEmpty());
    EXPECT_EQ(panel->barValue(), 0);
    {
        // A tool's bar rebuilt while its job waits makes the panel before
        // placing it in the window: until then it speaks the program's language.
        JobProgressPanel loose(&jobs, &screen);
        ASSERT_NE(loose.shownJob(), nullptr);
        EXPECT_EQ(loose.label(), QStringLiteral("Queued"));
    }

    releaseOthers = true;
    ASSERT_TRUE(waitUntil([&] { return panel->shownJob() && panel->shownJob()->status == JobStatus::running; }, 3000));
    // Three pages done means the fourth is in work. The percentage is cut, not rounded: 3 / 7 is
    // 42.86, shown as 42%.
    EXPECT_EQ(panel->label(), QStringLiteral("Page 4 of 7"));
    EXPECT_EQ(panel->percentText(), QStringLiteral("42%"));
    // Just the start is compared, because the last digit depends on how long the run took.
    EXPECT_TRUE(panel->elapsedText().startsWith(QStringLiteral("Elapsed: 0:0")));
    EXPECT_NEAR(panel->barValue(), 3.0 / 7.0, 1e-9);
    orvel::testing::keepScreenshot(panel->grab().toImage(), QStringLiteral("kit-job-progress-running"));

    // The job's own flag is still false here, so it can't finish normally and must end by the
    // cancel.
    panel->cancel();
    ASSERT_TRUE(waitUntil([&] { return panel->shownJob() == nullptr; }, 3000));
    for (const auto& job : jobs.jobs()) {
        if (job->title == QLatin1String("mine")) {
            EXPECT_EQ(job->status, JobStatus::cancelled);
        }
    }
    // Whoever awaits the result learns of the cancel as an exception.
    EXPECT_THROW(orvel::testing::runTask(std::move(result)), JobCancelled);
    releaseMine = true;
    // The blockers are run to their end before the flag they point to goes out of scope.
    for (auto& b : blockers) {
        orvel::testing::runTask(std::move(b));
    }
}
