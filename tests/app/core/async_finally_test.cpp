/*
 * Checks that a clean-up coroutine runs after the guarded body, whether the body gives a value or
 * throws. Two latches hold the body and the clean-up back separately, and both write a word to one
 * log, so the log shows the order in which they went on. The failure or value that comes out of
 * the guarded task is then compared for the four mixes of success and failure.
 */
#include "core/async_finally.h"

#include "core/latch.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using orvel::testing::runTask;

namespace {

// Waits for gate, notes word, then gives 7 or fails with word.
QCoro::Task<int> step(std::shared_ptr<orvel::Latch> gate, std::string word, bool fail, QStringList* log)
{
    QCoro::Task<void> waiting = gate->wait();
    co_await std::move(waiting);
    log->append(QString::fromStdString(word));
    if (fail) {
        throw std::runtime_error(word);
    }
    co_return 7;
}

// Runs step under a fixed word and drops its 7, so the clean-up shows itself only through the log
// or by failing.
QCoro::Task<void> cleanUp(std::shared_ptr<orvel::Latch> gate, bool fail, QStringList* log)
{
    QCoro::Task<int> stepping = step(std::move(gate), "clean-up", fail, log);
    co_await std::move(stepping);
}

// When both fail, "body" is what the caller sees, yet the log still holds both words. A failure of
// the clean-up comes through only if the body succeeded.
TEST(AsyncFinally, TheCleanUpAwaitsAfterTheBodyAndTheBodysFailureCounts)
{
    const struct {
        bool bodyFails;
        bool cleanUpFails;
        const char* failure; // none: the body's value comes through
    } cases[] = {
        {false, false, nullptr},
        {true, false, "body"},
        {true, true, "body"},
        {false, true, "clean-up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bodyFails << c.cleanUpFails);
        QStringList log;
        auto bodyGate = std::make_shared<orvel::Latch>();
        auto cleanGate = std::make_shared<orvel::Latch>();
        QCoro::Task<int> body = step(bodyGate, "body", c.bodyFails, &log);
        const bool cleanUpFails = c.cleanUpFails;
        // The callable holds its latch by value but the log by reference, so the log must outlive
        // the guarded task; runTask finishes that task within the same pass of the loop.
        QCoro::Task<int> guarded = orvel::finally(
            std::move(body), [cleanGate, cleanUpFails, &log] { return cleanUp(cleanGate, cleanUpFails, &log); });
        // Both wait: the clean-up starts only once the body has ended.
        cleanGate->release();
        // The clean-up's latch is already open here, so an empty log means the clean-up is held
        // back by the body and not by its own latch.
        EXPECT_TRUE(log.isEmpty());
        bodyGate->release();
        std::string failure;
        int value = 0;
        try {
            value = runTask(std::move(guarded));
        } catch (const std::runtime_error& error) {
            failure = error.what();
        }
        EXPECT_EQ(log, (QStringList{QStringLiteral("body"), QStringLiteral("clean-up")}));
        if (c.failure) {
            EXPECT_EQ(failure, c.failure);
        } else {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(value, 7);
        }
    }
}

} // namespace
