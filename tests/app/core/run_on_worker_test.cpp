#include "core/run_on_worker.h"

#include "core/app_exception.h"

#include "support/run_task.h"

#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

using orvel::AppException;
using orvel::runOnWorker;
using orvel::testing::runTask;

namespace {

QThread* threadOf(int) { return QThread::currentThread(); }

int lengthOf(const QString& text) { return int(text.size()); }

void failWithRange(int) { throw std::out_of_range("past the end"); }

int failWithApp(int) { throw AppException(QStringLiteral("no room on the disk")); }

} // namespace

TEST(RunOnWorker, RunsOnAThreadOfThePoolAndHandsTheValueBack)
{
    QThreadPool own;
    for (QThreadPool* pool : {&own, static_cast<QThreadPool*>(nullptr)}) {
        QThread* worker = runTask(runOnWorker(pool, &threadOf, 0));
        EXPECT_NE(worker, QThread::currentThread());
        EXPECT_EQ(runTask(runOnWorker(pool, &lengthOf, QStringLiteral("four"))), 4);
    }
    auto runs = std::make_shared<std::atomic<int>>(0);
    runTask(runOnWorker(&own, [](std::shared_ptr<std::atomic<int>> count) { ++*count; }, runs));
    EXPECT_EQ(runs->load(), 1);
}

// QFuture alone would hand back a std::out_of_range wrapped as
// QUnhandledException; both kinds must arrive as they were thrown.
TEST(RunOnWorker, FailuresArriveAsTheyWereThrown)
{
    EXPECT_THROW(runTask(runOnWorker(nullptr, &failWithRange, 1)), std::out_of_range);
    try {
        runTask(runOnWorker(nullptr, &failWithApp, 1));
        FAIL() << "no failure";
    } catch (const AppException& error) {
        EXPECT_EQ(error.text(), QStringLiteral("no room on the disk"));
    }
}

// The function gets its arguments as its own: one it drops is freed then,
// not when the call returns (a page's pixels handed to a recogniser).
TEST(RunOnWorker, TheFunctionOwnsItsArguments)
{
    auto shared = std::make_shared<int>(7);
    const long users = runTask(runOnWorker(
        nullptr, [](std::shared_ptr<int> value) { return value.use_count(); }, std::move(shared)));
    EXPECT_EQ(users, 1);
}
