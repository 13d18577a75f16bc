/*
 * Reports task errors nobody observed, to the installed handler or else as a Qt warning, and
 * provides helpers for deferred checks and recognising cancellation.
 */
#include "sheaf/runtime/pdf_task.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

namespace sheaf {

namespace {
UncaughtErrorHandler& handler()
{
    static UncaughtErrorHandler current;
    return current;
}
} // namespace

void setUncaughtErrorHandler(UncaughtErrorHandler next)
{
    handler() = std::move(next);
}

void reportUncaughtError(std::exception_ptr error)
{
    if (handler()) {
        handler()(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const PdfError& e) {
        qWarning().noquote() << "Unobserved PDF task failure:" << e.toString();
    } catch (const std::exception& e) {
        qWarning().noquote() << "Unobserved PDF task failure:" << e.what();
    } catch (...) {
        qWarning().noquote() << "Unobserved PDF task failure";
    }
}

namespace detail {

void scheduleFollowUp(std::function<void()> check)
{
    // A zero timer defers check to the event loop; without an application it runs inside this
    // call.
    if (QCoreApplication::instance()) {
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(check));
    } else {
        check();
    }
}

bool isCancellation(const std::exception_ptr& error)
{
    // An exception_ptr reveals its type only when rethrown, and it must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const PdfCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace detail
} // namespace sheaf
