/*
 * Checks what happens to a task's value or failure when its caller waits with a limit or does not
 * wait at all. Small timer coroutines succeed or fail after a set delay, or fail before they ever
 * suspend. Failures that no caller can receive any more go to a process-wide reporter, which
 * ReporterCapture replaces for the length of a test.
 */
#include "core/async_tasks.h"

#include "support/run_task.h"

#include <QCoroTimer>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
    co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds delay, std::string message)
{
    co_await valueAfter(delay, 0);
    throw std::runtime_error(message);
}

// The co_return is never reached, but it makes this a coroutine: the exception is then kept in the
// task and rethrown on await, instead of leaving the call itself.
QCoro::Task<int> failAtOnce()
{
    throw std::runtime_error("at once");
    co_return 0;
}

// Collects reported failures as "context: message". The reporter holds this object's address, so
// the destructor takes it out before the list goes away.
struct ReporterCapture {
    ReporterCapture()
    {
        orvel::setTaskFailureReporter([this](std::exception_ptr error, const QString& context) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                messages.append(context + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            }
        });
    }
    ~ReporterCapture() { orvel::setTaskFailureReporter({}); }
    QStringList messages;
};

} // namespace

TEST(WithTimeout, PassesValueAndErrorThroughWhenInTime)
{
    EXPECT_EQ(runTask(orvel::withTimeout(valueAfter(10ms, 7), 2s)), 7);
    EXPECT_THROW(runTask(orvel::withTimeout(failAfter(10ms, "boom"), 2s)), std::runtime_error);
    EXPECT_THROW(runTask(orvel::withTimeout(failAtOnce(), 2s)), std::runtime_error);
}

TEST(WithTimeout, GivesUpAfterTheLimitAndTheWorkGoesOn)
{
    bool finished = false;
    // The flag is passed as a parameter because parameters are copied into the coroutine's frame,
    // while captures would stay in the lambda object.
    auto work = [](bool* flag) -> QCoro::Task<int> {
        co_await valueAfter(1500ms, 0);
        *flag = true;
        co_return 1;
    };
    try {
        runTask(orvel::withTimeout(work(&finished), 20ms));
        FAIL() << "expected a time-out";
    } catch (const orvel::TimeoutError& e) {
        EXPECT_EQ(e.limit(), 20ms);
    }
    // The work needs 1500 ms and the limit is 20 ms, so it is still running here. Waiting for it
    // also keeps the local flag alive until the work has written to it.
    EXPECT_FALSE(finished);
    EXPECT_TRUE(waitUntil([&] { return finished; }));
}

TEST(WithTimeout, LateFailureIsReported)
{
    ReporterCapture capture;
    // The limit passes at 10 ms and the work fails at 100 ms, when the caller already has its
    // TimeoutError; the context given here labels the late report.
    EXPECT_THROW(runTask(orvel::withTimeout(failAfter(100ms, "late"), 10ms, QStringLiteral("theme load"))),
        orvel::TimeoutError);
    ASSERT_TRUE(waitUntil([&] { return !capture.messages.isEmpty(); }));
    EXPECT_EQ(capture.messages, QStringList{QStringLiteral("theme load: late")});
}

TEST(Unawaited, FailureIsReportedNotLost)
{
    ReporterCapture capture;
    orvel::unawaited(failAfter(5ms, "lost?"), QStringLiteral("sync"));
    orvel::unawaited(failAtOnce(), QStringLiteral("eager"));
    orvel::unawaited(valueAfter(5ms, 3), QStringLiteral("fine"));
    // Three tasks are started but only two reports are expected, as the one that succeeds stays
    // silent. The texts are looked up without regard to their order.
    ASSERT_TRUE(waitUntil([&] { return capture.messages.size() == 2; }));
    EXPECT_TRUE(capture.messages.contains(QStringLiteral("eager: at once")));
    EXPECT_TRUE(capture.messages.contains(QStringLiteral("sync: lost?")));
}
