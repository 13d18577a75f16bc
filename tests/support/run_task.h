#pragma once
// Runs a coroutine to completion inside a test, spinning the event loop, and
// hands back its value or rethrows its exception. QCoro's own waitFor never
// returns when the coroutine throws.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <type_traits>

namespace orvel::testing {

// Not "detail": tests that pull orvel::testing in with a using-directive
// would make it clash with orvel::detail when several sources share one
// translation unit (unity builds).
namespace run_task_detail {
template <typename T>
struct TaskOutcome {
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

// What co_await on a task of type A gives (QCoro::Task, JobTask, PdfTask...).
template <typename A>
using AwaitedType = decltype(std::declval<A&>().operator co_await().await_resume());

template <typename A, typename T = AwaitedType<A>>
QCoro::Task<void> driveTask(A task, TaskOutcome<T>* outcome, QEventLoop* loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    loop->quit();
}
} // namespace run_task_detail

// Gives up after timeoutMs so that a hung coroutine cannot hang the whole
// suite. A coroutine cannot be stopped from outside, and one left suspended
// would later resume into this frame and the caller's locals, so a time-out
// ends the process with a message instead of returning.
template <typename A, typename T = run_task_detail::AwaitedType<A>>
auto runTask(A task, int timeoutMs = 60000)
{
    run_task_detail::TaskOutcome<T> outcome;
    QEventLoop loop;
    auto driver = run_task_detail::driveTask<A>(std::move(task), &outcome, &loop);
    if (!outcome.done) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(timeoutMs);
        loop.exec();
    }
    if (!outcome.done) {
        qFatal("runTask: the task did not finish within %d ms", timeoutMs);
    }
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome.value);
    }
}

// Spins the event loop until pred() holds or timeoutMs passes; returns pred().
template <typename Pred>
bool waitUntil(Pred pred, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return pred();
}

// Runs the events queued now and those they queue in turn, until a round
// finds nothing to do: the deterministic end of a test that checks that
// something did not happen after a click or a call, where a fixed pause
// passes on a slow machine before the wrong thing had its turn. Timers not
// yet due and work on other threads are not waited for: wait for what they
// would deliver first.
inline void drainEvents()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int round = 0; round < 1000; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (dispatcher == nullptr || !dispatcher->processEvents(QEventLoop::AllEvents)) {
            break;
        }
    }
}

} // namespace orvel::testing
