/*
 * Exercises two scope guards, one that runs its clean-up on either way out of a scope and one that
 * runs it only when an exception leaves. The plain cases go through one helper that reports
 * whether the clean-up ran, and a table holds the expected answers. The other cases put a failure
 * guard in a destructor that runs during unwinding, and in a coroutine, where a shared list
 * records the order of events.
 */
#include "core/scope_exit.h"

#include "support/run_task.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using orvel::testing::runTask;

namespace orvel {
namespace {

enum class Guard { always, failureOnly };

// Leaves a scope holding a guard, by its end or by an exception, and tells
// whether the clean-up ran; dismissed guards are turned off first.
bool cleanedUp(Guard kind, bool fails, bool dismissed)
{
    // Declared outside the try block because the guard writes to it while the inner scope is being
    // left, and it is read after that.
    bool ran = false;
    try {
        auto cleanUp = [&ran] { ran = true; };
        if (kind == Guard::always) {
            auto guard = onScopeExit(cleanUp);
            if (dismissed) {
                guard.dismiss();
            }
            if (fails) {
                throw std::runtime_error("fails");
            }
        } else {
            auto guard = onFailure(cleanUp);
            if (dismissed) {
                guard.dismiss();
            }
            if (fails) {
                throw std::runtime_error("fails");
            }
        }
    } catch (const std::runtime_error&) {
        // Swallowing the exception here lets the helper reach its return and report on the failing
        // cases too.
        EXPECT_TRUE(fails);
    }
    return ran;
}

TEST(ScopeExitTest, RunsOnTheWaysOutItIsMadeFor)
{
    struct Case {
        Guard kind;
        bool fails;
        bool dismissed;
        bool runs;
    };
    // The rows cover all eight combinations. For example, {failureOnly, true, true, false} says a
    // dismissed guard stays quiet even though an exception leaves its scope.
    const Case cases[] = {
        {Guard::always, false, false, true},       {Guard::always, true, false, true},
        {Guard::always, false, true, false},       {Guard::always, true, true, false},
        {Guard::failureOnly, false, false, false}, {Guard::failureOnly, true, false, true},
        {Guard::failureOnly, false, true, false},  {Guard::failureOnly, true, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cleanedUp(c.kind, c.fails, c.dismissed), c.runs)
            << "kind " << int(c.kind) << " fails " << c.fails << " dismissed " << c.dismissed;
    }
}

// A failure guard made while another exception unwinds (in a destructor)
// fires only for an exception of its own scope.
struct GuardsWhileUnwinding {
    bool* ran;
    bool fails;
    ~GuardsWhileUnwinding()
    {
        // The inner exception has to be caught inside the destructor: one that escaped during
        // unwinding would end the program through std::terminate.
        try {
            // "outer" is already in flight when this guard is made, so merely asking whether some
            // exception is active would fire it even with fails false.
            auto guard = onFailure([this] { *ran = true; });
            if (fails) {
                throw std::runtime_error("inner");
            }
        } catch (const std::runtime_error&) {
        }
    }
};

TEST(ScopeExitTest, AFailureGuardCountsOnlyItsOwnException)
{
    for (const bool fails : {false, true}) {
        bool ran = false;
        try {
            // Throwing "outer" destroys this object, so its destructor runs before the catch below
            // is entered.
            GuardsWhileUnwinding unwinding{&ran, fails};
            throw std::logic_error("outer");
        } catch (const std::logic_error&) {
        }
        EXPECT_EQ(ran, fails) << "fails " << fails;
    }
}

QCoro::Task<void> guardedAcrossAwait(std::shared_ptr<QStringList> log, bool fails)
{
    auto guard = onFailure([log] { log->append(QStringLiteral("clean-up")); });
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1ms);
    // The coroutine suspends here, so the guard lives in its frame and the throw below happens
    // after a resume from the event loop.
    co_await timer;
    if (fails) {
        throw std::runtime_error("fails");
    }
    log->append(QStringLiteral("done"));
}

QCoro::Task<void> awaitGuarded(std::shared_ptr<QStringList> log, bool fails)
{
    try {
        co_await guardedAcrossAwait(log, fails);
    } catch (const std::runtime_error&) {
        log->append(QStringLiteral("caught"));
    }
}

TEST(ScopeExitTest, InACoroutineTheCleanUpRunsBeforeTheAwaiterSeesTheError)
{
    struct Case {
        bool fails;
        QStringList log;
    };
    // Were the clean-up put off until the awaiter had handled the error, the second log would read
    // "caught", "clean-up".
    const Case cases[] = {
        {false, {QStringLiteral("done")}},
        {true, {QStringLiteral("clean-up"), QStringLiteral("caught")}},
    };
    for (const Case& c : cases) {
        auto log = std::make_shared<QStringList>();
        runTask(awaitGuarded(log, c.fails));
        EXPECT_EQ(*log, c.log) << "fails " << c.fails;
    }
}

} // namespace
} // namespace orvel
