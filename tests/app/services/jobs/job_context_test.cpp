/*
 * Checks the parts a job is made of: the context its work records through, the token that cancels
 * it, its progress values and labels, and the elapsed time shown for it. A context passes reports,
 * outputs and the summary on to one JobState and follows that state's token, while a context
 * without a job accepts the same calls and drops them. Small coroutines that wait on timers and
 * worker threads show that each piece of work keeps to its own job across suspensions.
 */
#include "services/jobs/job_context.h"

#include "core/current_l10n.h"

#include "support/run_task.h"

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroTimer>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;
using namespace std::chrono_literals;

namespace {

int square(int v)
{
    return v * v;
}

// A wait that knows nothing of jobs.
QCoro::Task<void> plainSleep(std::chrono::milliseconds ms)
{
    // The timer is a local of the coroutine, so it lives in its frame and stays alive while the
    // task is suspended on it.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// The name and context are taken by value so that the frame holds its own copies. The caller's
// temporaries are gone by the time the work resumes.
JobTask<int> innerWork(QString name, JobContext context)
{
    co_await plainSleep(5ms);
    const int v = co_await QtConcurrent::run(square, 3);
    context.addOutput(name + "-inner");
    co_return v;
}

// Mixes a job's sleep, a nested job task and a plain wait, and records between them. With the name
// "a" it leaves "a-start", then "a-inner" from the nested task, then "a-9", since square(3) is 9.
JobTask<void> outerWork(QString name, JobContext context)
{
    context.addOutput(name + "-start");
    co_await jobSleep(10ms);
    const int v = co_await innerWork(name, context);
    co_await plainSleep(3ms);
    context.addOutput(name + "-" + QString::number(v));
    const QString summary = name + " done";
    // The summary is a function of the catalogue and may be called after this frame has gone, so
    // it captures its text by value.
    context.setSummary([summary](const AppLocalizations&) { return summary; });
}

TEST(JobContext, AContextOfNoJobIsNeverCancelledAndRecordsNothing)
{
    const JobContext none;
    EXPECT_FALSE(none.isCancelled());
    EXPECT_NO_THROW(none.checkCancelled());
    none.report(JobProgress{1, 2, std::nullopt, JobStep::page});
    none.addOutput(QStringLiteral("/nowhere"));
    none.setSummary([](const AppLocalizations&) { return QStringLiteral("x"); });
    // With no job there is no gate to ask, so the check has to finish by itself without throwing.
    runTask(none.checkInputs({QStringLiteral("/a.pdf")}));
    EXPECT_EQ(none.token(), nullptr);
    EXPECT_EQ(none.workerCancelFlag(), nullptr);
    EXPECT_EQ(none.passwordFor(QStringLiteral("/a.pdf")), std::nullopt);
    // withPasswords returns a new context and leaves the one it is called on unchanged, which the
    // last line of the test confirms.
    const JobContext given = none.withPasswords({{QStringLiteral("/a.pdf"), QStringLiteral("secret")}});
    EXPECT_EQ(given.passwordFor(QStringLiteral("/a.pdf")), QStringLiteral("secret"));
    EXPECT_EQ(given.passwordFor(QStringLiteral("/b.pdf")), std::nullopt);
    EXPECT_TRUE(none.passwords().isEmpty());
}

TEST(JobContext, AJobsContextReportsRecordsAsksItsGateAndFollowsItsToken)
{
    QStringList gated;
    // A coroutine lambda keeps its captures in the lambda object, not in the coroutine's frame.
    // The lambda therefore has to outlive the task, and it does, as the gate and the state both
    // last until the test ends.
    PreflightGate gate = [&gated](QStringList files, CountQuery, CountQuery) -> JobTask<void> {
        gated = files;
        co_return;
    };
    auto state = std::make_shared<JobState>(std::make_shared<CancelToken>(), gate);
    QList<JobProgress> seen;
    const JobContext context(state, [&](JobProgress progress) { seen << progress; });
    context.report(JobProgress{1, 3, std::nullopt, JobStep::page});
    context.addOutput(QStringLiteral("/out.pdf"));
    context.setSummary([](const AppLocalizations&) { return QStringLiteral("done"); });
    runTask(context.checkInputs({QStringLiteral("/in.pdf")}));
    EXPECT_EQ(gated, QStringList{QStringLiteral("/in.pdf")});
    EXPECT_EQ(seen.size(), 1);
    EXPECT_EQ(state->outputs, QStringList{QStringLiteral("/out.pdf")});
    EXPECT_EQ(state->summary, QStringLiteral("done"));
    // Passwords stay with the context they were given to, not with the job.
    const JobContext unlocked = context.withPasswords({{QStringLiteral("/in.pdf"), QStringLiteral("pw")}});
    EXPECT_EQ(unlocked.passwordFor(QStringLiteral("/in.pdf")), QStringLiteral("pw"));
    EXPECT_EQ(context.passwordFor(QStringLiteral("/in.pdf")), std::nullopt);
    // The flag is fetched before the cancel and read again after it, so it has to be shared with
    // the token rather than be a copy of its value at this moment.
    const auto flag = context.workerCancelFlag();
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(context.isCancelled());
    EXPECT_FALSE(flag->load());
    state->token->cancel();
    EXPECT_TRUE(context.isCancelled());
    // A context made by withPasswords belongs to the same job, so the one cancel reaches it too.
    EXPECT_TRUE(unlocked.isCancelled());
    EXPECT_TRUE(flag->load());
    EXPECT_THROW(context.checkCancelled(), JobCancelled);
    EXPECT_STREQ(JobCancelled().what(), "JobCancelled");
}

// Two jobs waiting at once, on timers, a worker's future and each other's
// turns, each record into their own job only.
TEST(JobContext, InterleavedJobsRecordIntoTheirOwnJob)
{
    auto a = std::make_shared<JobState>(std::make_shared<CancelToken>());
    auto b = std::make_shared<JobState>(std::make_shared<CancelToken>());
    auto ta = outerWork("a", JobContext(a, {}));
    auto tb = outerWork("b", JobContext(b, {}));
    // Both tasks are made before either is run. While this one is waited for, the event loop also
    // moves the other on, which is what lets their records mix if they can.
    runTask(std::move(ta));
    runTask(std::move(tb));
    EXPECT_EQ(a->outputs, QStringList({"a-start", "a-inner", "a-9"}));
    EXPECT_EQ(b->outputs, QStringList({"b-start", "b-inner", "b-9"}));
    EXPECT_EQ(a->summary, QString("a done"));
}

JobTask<QString> slowText(QString text)
{
    co_await plainSleep(5ms);
    co_return text + QString(40, '!');
}

JobTask<void> slowStep(int* steps)
{
    co_await plainSleep(5ms);
    ++*steps;
}

// QCoro::connect awaits a task through a reference to the caller's
// temporary, which goes with the statement while the work runs on: the
// work still hands its result over when it ends, and its frame goes then.
TEST(JobContext, ATaskThatWentWhileAwaitedHandsOverItsResult)
{
    QObject context;
    QStringList texts;
    int steps = 0, ended = 0;
    for (const char* text : {"first", "second"}) {
        QCoro::connect(slowText(text), &context, [&](QString got) { texts << got; });
        QCoro::connect(slowStep(&steps), &context, [&] { ++ended; });
    }
    EXPECT_TRUE(orvel::testing::waitUntil([&] { return texts.size() == 2 && ended == 2; }));
    // The order rests on both texts waiting equally long and the first having started first.
    EXPECT_EQ(texts, QStringList({"first" + QString(40, '!'), "second" + QString(40, '!')}));
    EXPECT_EQ(steps, 2);
}

TEST(CancelToken, CallbacksRunOnceInOrderAndSurviveThrows)
{
    CancelToken token;
    QStringList seen;
    token.onCancel([&] { seen << "a"; });
    // The throw must neither reach the caller of cancel nor keep the callbacks after it from
    // running.
    token.onCancel([&] {
        seen << "b";
        throw std::runtime_error("boom");
    });
    token.onCancel([&] {
        seen << "c";
        // Registered while the token is being cancelled, this callback still has to run, and after
        // "c" has been noted.
        token.onCancel([&] { seen << "late"; });
    });
    token.cancel();
    token.cancel();
    EXPECT_EQ(seen, QStringList({"a", "b", "c", "late"}));
    bool ranNow = false;
    // On a token already cancelled the callback runs inside onCancel, so a late registration
    // cannot miss the cancellation.
    token.onCancel([&] { ranNow = true; });
    EXPECT_TRUE(ranNow);
    EXPECT_TRUE(token.isCancelled());
}

TEST(JobProgress, ValuesAndEquality)
{
    // More done than the total is capped: 5 of 3 gives 1.0, 100 percent and item 3. A total of 0
    // gives no values at all, so nothing is divided by it.
    JobProgress over{5, 3, std::nullopt, JobStep::page};
    EXPECT_EQ(over.value(), 1.0);
    EXPECT_EQ(over.percent(), 100);
    EXPECT_EQ(over.current(), 3);
    JobProgress zero{5, 0, std::nullopt, std::nullopt};
    EXPECT_FALSE(zero.value());
    EXPECT_FALSE(zero.percent());
    EXPECT_FALSE(zero.current());
    // The fraction takes no part in equality, and so it must not take part in the hash either:
    // equal values need equal hashes to work as keys.
    JobProgress a{1, 4, 0.1, JobStep::file};
    JobProgress b{1, 4, 0.9, JobStep::file};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(JobProgress{}.toString(), "JobProgress(done: null, total: null, fraction: null, step: null)");
    EXPECT_EQ(a.toString(), "JobProgress(done: 1, total: 4, fraction: 0.1, step: JobStep.file)");
}

TEST(JobProgress, Labels)
{
    // The catalogue's owner is kept in a local so that the reference taken from it stays valid for
    // the whole test.
    const auto catalogue = currentL10n();
    const auto& l10n = *catalogue;
    // Labels name the item being worked on, one past the number done, so 0 done of 12 reads "Page
    // 1 of 12". Images without a total show the count itself, and no label while it is 0.
    EXPECT_EQ(jobProgressLabel(l10n, JobProgress{0, 12, std::nullopt, JobStep::page}), QString("Page 1 of 12"));
    EXPECT_EQ(jobProgressLabel(l10n, JobProgress{1, 3, std::nullopt, JobStep::file}), QString("File 2 of 3"));
    EXPECT_EQ(jobProgressLabel(l10n, JobProgress{7, std::nullopt, std::nullopt, JobStep::image}),
              QString("Images found: 7"));
    EXPECT_FALSE(jobProgressLabel(l10n, JobProgress{0, std::nullopt, std::nullopt, JobStep::image}));
}

TEST(FormatElapsed, Cases)
{
    // Part seconds are cut off, not rounded, so 59.9 seconds stay 0:59. Hours appear only once
    // there is one: 3725 seconds are 3600 + 120 + 5, or 1:02:05. Negative times show as zero.
    EXPECT_EQ(formatElapsed(59900ms), "0:59");
    EXPECT_EQ(formatElapsed(7s), "0:07");
    EXPECT_EQ(formatElapsed(750s), "12:30");
    EXPECT_EQ(formatElapsed(3600s), "1:00:00");
    EXPECT_EQ(formatElapsed(3725s), "1:02:05");
    EXPECT_EQ(formatElapsed(-5s), "0:00");
}

} // namespace
