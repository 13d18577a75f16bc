#pragma once
// Collects, while it lives, the failures of engine tasks that nobody awaited
// (the bridge's uncaught-error handler, which otherwise logs "Unobserved PDF
// task failure"), so a test can fail on them. The default handler comes back
// at its end. Main thread only; one at a time.
#include "support/run_task.h"

#include "sheaf/runtime/pdf_task.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <utility>

namespace orvel::testing {

class UnobservedPdfFailures {
public:
    UnobservedPdfFailures()
    {
        sheaf::setUncaughtErrorHandler([this](std::exception_ptr error) { _failures << describe(error); });
    }
    ~UnobservedPdfFailures() { sheaf::setUncaughtErrorHandler({}); }
    UnobservedPdfFailures(const UnobservedPdfFailures&) = delete;
    UnobservedPdfFailures& operator=(const UnobservedPdfFailures&) = delete;

    // What was reported so far, once the checks still queued have run.
    QStringList take()
    {
        drainEvents();
        return std::exchange(_failures, {});
    }

private:
    static QString describe(const std::exception_ptr& error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const sheaf::PdfError& e) {
            return e.toString();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return QStringLiteral("unknown failure");
        }
    }

    QStringList _failures;
};

} // namespace orvel::testing
