/*
 * Collects failures of tasks that have no awaiting caller. A failure goes to the installed
 * reporter or, when there is none, becomes a warning in the log.
 */
#include "core/async_tasks.h"

#include <QDebug>

namespace orvel {

namespace {

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

TaskFailureReporter& reporterSlot()
{
    // Built on first use, so a reporter can be installed even while other statics are still being
    // initialised.
    static TaskFailureReporter reporter;
    return reporter;
}

} // namespace

TimeoutError::TimeoutError(std::chrono::milliseconds limit)
    : OperationError(QStringLiteral("timed out after %1 ms").arg(limit.count()))
    , _limit(limit)
{
}

void setTaskFailureReporter(TaskFailureReporter reporter)
{
    reporterSlot() = std::move(reporter);
}

void logLateFailure(std::exception_ptr error, const QString& context)
{
    // Bypasses the reporter on purpose. The error must be set, since describe rethrows it without
    // a check.
    qWarning().noquote() << "Task failed after its time limit"
                         << (context.isEmpty() ? QString() : QStringLiteral("(%1)").arg(context)) << describe(error);
}

void reportTaskFailure(std::exception_ptr error, const QString& context)
{
    if (!error) {
        return;
    }
    // An empty std::function tests false, so installing an empty reporter brings the warning back.
    if (auto& reporter = reporterSlot()) {
        reporter(error, context);
        return;
    }
    qWarning().noquote() << "Unawaited task failed" << (context.isEmpty() ? QString() : QStringLiteral("(%1)").arg(context))
                         << describe(error);
}

} // namespace orvel
