/*
 * Exercises PdfTask, CancelHook and the PDF error texts with timer-driven coroutines in place of
 * an engine. The helpers build steps that succeed, fail or end as cancelled after some
 * milliseconds; a test either awaits them through runTask or drops them and watches what reaches
 * the uncaught-error handler. Tests that count reports create their UncaughtCounter before the
 * first task, so that no report can come before the handler. The group tests cancel from a timer
 * while a slow step is still waiting.
 */
#include "sheaf/runtime/pdf_task.h"

#include "support/run_task.h"

#include <QCoroTimer>

#include <QTimer>
#include <gtest/gtest.h>

using namespace sheaf;
using orvel::testing::drainEvents;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

QCoro::Task<int> later(int value, int ms)
{
    // The timer is a local of the coroutine, so it stays alive in the coroutine's frame until it
    // has fired.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    co_return value;
}

QCoro::Task<int> failLater(int ms)
{
    co_await later(0, ms);
    throw PdfEngineError("boom");
}

QCoro::Task<int> cancelledLater(int ms)
{
    co_await later(0, ms);
    throw PdfCancelled();
}

// Counts reports of unobserved failures while it lives.
struct UncaughtCounter {
    int count = 0;
    UncaughtCounter()
    {
        setUncaughtErrorHandler([this](std::exception_ptr) { ++count; });
    }
    // The handler captures this, so it must be replaced before the counter goes; a later report
    // would write to a dead object.
    ~UncaughtCounter() { setUncaughtErrorHandler({}); }
};

// A step that completes after ms unless its hook is cancelled first.
PdfTask<int> cancellableStep(int value, int ms, int* cancels)
{
    auto hook = std::make_shared<CancelHook>();
    // Shared by the hook's action and the coroutine, so that neither depends on the other still
    // being alive. The cancels pointer is not owned and must outlive both.
    auto flag = std::make_shared<bool>(false);
    hook->bind([flag, cancels] {
        *flag = true;
        ++*cancels;
    });
    // The coroutine lambda captures nothing and takes parameters, since those are copied into its
    // frame; captures would be lost with the temporary lambda at the end of the statement.
    return PdfTask<int>::internal(
        [](int value, int ms, std::shared_ptr<bool> flag) -> QCoro::Task<int> {
            if (*flag) {
                throw PdfCancelled();
            }
            co_await later(0, ms);
            // Cancelling does not interrupt the wait itself. A 200 ms step cancelled after 50 ms
            // sees the flag here, when its timer ends.
            if (*flag) {
                throw PdfCancelled();
            }
            co_return value;
        }(value, ms, flag),
        hook);
}

} // namespace

TEST(PdfTask, UnobservedFailureIsReportedOnce)
{
    UncaughtCounter counter;
    { auto t = PdfTask<int>::internal(failLater(5), std::make_shared<CancelHook>()); }
    // Wait for the report however loaded the machine is, then run what it
    // queued to see that it does not come twice.
    EXPECT_TRUE(waitUntil([&] { return counter.count > 0; }));
    drainEvents();
    EXPECT_EQ(counter.count, 1);
}

TEST(PdfTask, ObservedFailureAndCancellationAreNotReported)
{
    UncaughtCounter counter;
    auto awaited = PdfTask<int>::internal(failLater(5), std::make_shared<CancelHook>());
    EXPECT_THROW(runTask(awaited.toTask()), PdfEngineError);
    { auto t = PdfTask<int>::internal(cancelledLater(5), std::make_shared<CancelHook>()); }
    // A timer started after the cancelled task's and longer fires after it:
    // the task has ended then, and anything it queued runs before the count.
    runTask(later(0, 10));
    drainEvents();
    EXPECT_EQ(counter.count, 0);
}

TEST(PdfTask, MapObservesTheSourceAndCarriesTheError)
{
    UncaughtCounter counter;
    auto source = PdfTask<int>::internal(failLater(5), std::make_shared<CancelHook>());
    auto mapped = source.map([](int v) { return v * 2; });
    EXPECT_TRUE(source.isObserved());
    EXPECT_EQ(mapped.hook(), source.hook());
    EXPECT_TRUE(waitUntil([&] { return counter.count > 0; }));
    drainEvents();
    // Mapping counts as observing the source, so only the mapped task reports; a report from both
    // would make this 2.
    EXPECT_EQ(counter.count, 1);

    auto ok = PdfTask<int>::internal(later(21, 1), std::make_shared<CancelHook>()).map([](int v) { return v * 2; });
    EXPECT_EQ(runTask(ok.toTask()), 42);
}

TEST(CancelHook, ActionRunsOnceAndLateBindRunsAtOnce)
{
    CancelHook hook;
    int runs = 0;
    hook.bind([&] { ++runs; });
    hook.cancel();
    hook.cancel();
    EXPECT_EQ(runs, 1);
    // A hook that is already cancelled runs a newly bound action inside bind: 1 + 10 gives 11.
    hook.bind([&] { runs += 10; });
    EXPECT_EQ(runs, 11);

    CancelHook unbound;
    unbound.bind([&] { runs += 100; });
    unbound.unbind();
    unbound.cancel();
    EXPECT_EQ(runs, 11);
}

TEST(PdfTask, GroupCancelReachesOnlyTheStepInProgress)
{
    int cancels[3] = {0, 0, 0};
    auto group = PdfTask<int>::group([&cancels](CancelHookPtr hook) {
        return [](CancelHookPtr hook, int* cancels) -> QCoro::Task<int> {
            int sum = co_await cancellableStep(1, 1, &cancels[0]).guard(hook);
            sum += co_await cancellableStep(2, 200, &cancels[1]).guard(hook);
            sum += co_await cancellableStep(3, 1, &cancels[2]).guard(hook);
            co_return sum;
        }(hook, cancels);
    });
    // The steps take 1, 200 and 1 ms, so a cancel at 50 ms is timed to fall inside the second one.
    QTimer::singleShot(50, [group] { group.cancel(); });
    EXPECT_THROW(runTask(group.toTask()), PdfCancelled);
    EXPECT_EQ(cancels[0], 0);
    EXPECT_EQ(cancels[1], 1);
}

TEST(PdfTask, GroupFollowsAnExternalToken)
{
    struct Token : ExternalCancelToken {
        bool cancelled = false;
        std::vector<std::function<void()>> actions;
        bool isCancelled() const override { return cancelled; }
        void onCancel(std::function<void()> action) override { actions.push_back(std::move(action)); }
        void fire()
        {
            // Set before the actions run, so that an action asking isCancelled() already gets
            // true.
            cancelled = true;
            for (auto& a : actions) {
                a();
            }
        }
    };
    auto token = std::make_shared<Token>();
    int cancels = 0;
    auto group = PdfTask<int>::group(
        [&cancels](CancelHookPtr hook) {
            return [](CancelHookPtr hook, int* cancels) -> QCoro::Task<int> {
                const int value = co_await cancellableStep(5, 200, cancels).guard(hook);
                co_return value;
            }(hook, &cancels);
        },
        token);
    QTimer::singleShot(20, [token] { token->fire(); });
    EXPECT_THROW(runTask(group.toTask()), PdfCancelled);
    EXPECT_EQ(cancels, 1);
}

TEST(PdfError, TextForms)
{
    EXPECT_EQ(PdfEngineError("Engine error").toString(), QString("PdfEngineError: Engine error"));
    EXPECT_EQ(PdfCancelled().toString(), QString("PdfCancelled: Operation cancelled"));
}
