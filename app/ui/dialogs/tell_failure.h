#pragma once
// Awaiting a step whose failure the user is told of: work is awaited and, when
// it throws, its error is shown with showErrorDialog over context (nothing is
// shown once context is gone) instead of reaching the caller. A catch block
// cannot co_await the dialog, so the screens share this one wrapper rather
// than each keeping the exception aside by hand. Work is a QCoro::Task or a
// JobTask.
#include "ui/dialogs/dialogs.h"

#include <QCoroTask>
#include <QPointer>

#include <exception>
#include <optional>
#include <utility>

class QWidget;

namespace orvel {

// True when work finished; false when it failed and the error was shown.
template <typename Work>
QCoro::Task<bool> tellFailure(QPointer<QWidget> context, Work work)
{
    std::exception_ptr failure;
    try {
        co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await showErrorDialog(context, failure);
        co_return false;
    }
    co_return true;
}

// Work's value; none when it failed and the error was shown.
template <template <typename> class Work, typename T>
QCoro::Task<std::optional<T>> valueOrTellFailure(QPointer<QWidget> context, Work<T> work)
{
    std::exception_ptr failure;
    try {
        auto result = co_await std::move(work);
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await showErrorDialog(context, failure);
    co_return std::nullopt;
}

} // namespace orvel
