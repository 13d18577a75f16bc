/*
 * Checks that tasks started through a bound callable stay valid after that callable is destroyed.
 * Each case binds "y" and a count of 2, starts two tasks with different arguments, drops the
 * callable and only then lets the tasks finish. A plain function and a lambda coroutine go through
 * the same steps.
 */
#include "core/bind_task.h"

#include "support/run_task.h"

#include <QCoroTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace std::chrono_literals;
using orvel::bindTask;
using orvel::testing::runTask;

namespace {

using Bound = std::function<QCoro::Task<QString>(QString)>;

// Uses its parameters only after the timer has fired. With "y", 2 and "1" it builds a list of two
// "y1" and gives "y1,y1".
QCoro::Task<QString> joinLater(QString first, int times, QString given)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(5ms);
    co_await timer;
    co_return QStringList(times, first + given).join(',');
}

} // namespace

// The tasks read their values after they suspended, when the callable that
// started them is gone: each must own copies of the bound values and of the
// argument of its call.
TEST(BindTask, EachTaskOwnsItsValuesWhenTheCallableIsGone)
{
    struct Case {
        const char* name;
        std::function<Bound(QString)> bind;
    };
    const Case cases[] = {
        {"function", [](QString first) { return Bound(bindTask(&joinLater, first, 2)); }},
        {"lambda",
         [](QString first) {
             return Bound(bindTask(
                 [](QString f, int times, QString given) -> QCoro::Task<QString> {
                     QCoro::Task<QString> joined = joinLater(f, times, given);
                     co_return co_await std::move(joined);
                 },
                 first, 2));
         }},
    };
    for (const Case& c : cases) {
        std::optional<Bound> bound;
        bound.emplace(c.bind(QStringLiteral("y")));
        QCoro::Task<QString> one = (*bound)(QStringLiteral("1"));
        QCoro::Task<QString> two = (*bound)(QStringLiteral("2"));
        // No event loop has run since the two calls, so both tasks are still suspended when the
        // callable and its bound values go.
        bound.reset();
        // The task started last is run first; mixed-up arguments would show as "y1" here or "y2"
        // below.
        EXPECT_EQ(runTask(std::move(two)), QStringLiteral("y2,y2")) << c.name;
        EXPECT_EQ(runTask(std::move(one)), QStringLiteral("y1,y1")) << c.name;
    }
}
