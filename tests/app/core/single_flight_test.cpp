/*
 * Checks that overlapping calls to a single flight share one run and its outcome, and that a run
 * survives the deletion of its owner. A latch holds each run open, so the test decides when it may
 * end: both calls are made while the gate is shut, then it is released and both tasks are awaited.
 */
#include "core/single_flight.h"

#include "core/latch.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using orvel::testing::runTask;

namespace {

// The gate is taken by value, so the coroutine frame shares ownership of the latch while it is
// suspended.
QCoro::Task<void> renewal(std::shared_ptr<orvel::Latch> gate, bool fail)
{
    QCoro::Task<void> waiting = gate->wait();
    co_await std::move(waiting);
    if (fail) {
        throw std::runtime_error("refused");
    }
}

// Turns the way a task ended into a text, so success and failure compare alike: "done", or the
// message of the runtime_error, here "refused".
QString outcomeOf(QCoro::Task<void> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("done");
}

TEST(SingleFlight, CallersDuringARunShareItAndItsOutcomeTheNextCallRunsAgain)
{
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        orvel::SingleFlight flight;
        int starts = 0;
        auto gate = std::make_shared<orvel::Latch>();
        const auto start = [&starts, gate, fail] {
            ++starts;
            return renewal(gate, fail);
        };
        QCoro::Task<void> first = flight.run(start);
        QCoro::Task<void> second = flight.run(start);
        EXPECT_TRUE(flight.running());
        // Neither task has been awaited yet, so the start function runs within the call to run,
        // and the second call did not invoke it.
        EXPECT_EQ(starts, 1);
        gate->release();
        const QString expected = fail ? QStringLiteral("refused") : QStringLiteral("done");
        EXPECT_EQ(outcomeOf(std::move(first)), expected);
        EXPECT_EQ(outcomeOf(std::move(second)), expected);
        EXPECT_FALSE(flight.running());

        // Once it ended, a call starts a new run (the gate is open now).
        EXPECT_EQ(outcomeOf(flight.run(start)), expected);
        EXPECT_EQ(starts, 2);
    }
}

// A renewal under way when its owner is deleted ends, and both the caller
// that started it and the one sharing it hear its outcome.
TEST(SingleFlight, ARunUnderWayOutlivesItsOwner)
{
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        auto flight = std::make_unique<orvel::SingleFlight>();
        auto gate = std::make_shared<orvel::Latch>();
        const auto start = [gate, fail] { return renewal(gate, fail); };
        QCoro::Task<void> first = flight->run(start);
        QCoro::Task<void> second = flight->run(start);
        // The owner goes while the gate is still shut, so the run is certainly unfinished at this
        // point.
        flight.reset();
        gate->release();
        const QString expected = fail ? QStringLiteral("refused") : QStringLiteral("done");
        EXPECT_EQ(outcomeOf(std::move(first)), expected);
        EXPECT_EQ(outcomeOf(std::move(second)), expected);
    }
}

} // namespace
