#include "services/jobs/describe_error.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/exception_as.h"
#include "core/platform_error.h"
#include "sheaf/types/pdf_errors.h"

#include <QDebug>
#include <QException>

#include <filesystem>

namespace orvel {

PdfFailure pdfFailureOf(const sheaf::PdfError& error)
{
    const QString text = error.message().toLower();
    // The engine's own answers for encrypted files come first: "invalid
    // password", "password required", and any other failure to open one,
    // which it words with "password" too.
    if (text.contains(QLatin1String("invalid password"))) {
        return PdfFailure::wrongPassword;
    }
    if (text.contains(QLatin1String("password"))) {
        return PdfFailure::passwordNeeded;
    }
    if (text.contains(QLatin1String("cannot read the source")) || text.contains(QLatin1String("cannot write the output"))) {
        return PdfFailure::fileAccess;
    }
    if (text.contains(QLatin1String("has no pages"))) {
        return PdfFailure::noPages;
    }
    // A page over its time or memory budget: the budget's own words say
    // what happened, where "damaged" or "invalid" would not.
    if (text.contains(QLatin1String("the page took longer than"))
        || text.contains(QLatin1String("needs more than the engine's"))) {
        return PdfFailure::overBudget;
    }
    // What the parser says of a file that is not a PDF, is cut short or has
    // lost its structure.
    static const char* const damage[] = {
        "no objects found", "startxref", "xref", "trailer", "page tree", "cannot find page", "object",
        "syntax error", "unexpected end", "eof", "corrupt", "damaged", "broken", "repair", "truncated",
        "malformed", "not a pdf", "cannot recognize", "unknown keyword", "expected", "not a dict",
        "not an array", "not a name", "not a stream", "invalid key", "indirect",
    };
    for (const char* marker : damage) {
        if (text.contains(QLatin1String(marker))) {
            return PdfFailure::damaged;
        }
    }
    // An image larger than MuPDF decodes: such a file never gets through.
    if (text.contains(QLatin1String("image is too wide")) || text.contains(QLatin1String("image is too high"))) {
        return PdfFailure::damaged;
    }
    return PdfFailure::other;
}

bool retryCanHelp(std::exception_ptr error)
{
    if (!error) {
        return true;
    }
    if (const auto* wrapped = exceptionAs<QUnhandledException>(error)) {
        // A worker's error that is not a QException.
        return !wrapped->exception() || retryCanHelp(wrapped->exception());
    }
    if (exceptionIs<AppException>(error) || exceptionIs<sheaf::PdfCancelled>(error)) {
        return false;
    }
    if (const auto* pdf = exceptionAs<sheaf::PdfError>(error)) {
        const PdfFailure failure = pdfFailureOf(*pdf);
        return failure != PdfFailure::passwordNeeded && failure != PdfFailure::wrongPassword
            && failure != PdfFailure::noPages && failure != PdfFailure::overBudget && failure != PdfFailure::damaged;
    }
    return true;
}

QString describeError(const std::exception& error, const AppLocalizations& l10n)
{
    // A worker's error that is not a QException arrives wrapped.
    if (const auto* wrapped = dynamic_cast<const QUnhandledException*>(&error)) {
        // No std::exception inside: the generic text.
        if (const auto* inner = exceptionAs<std::exception>(wrapped->exception())) {
            return describeError(*inner, l10n);
        }
        return l10n.coreErrGeneric();
    }
    if (const auto* app = dynamic_cast<const AppException*>(&error)) {
        if (app->code()) {
            return appErrorCodeMessage(*app->code(), app->detail(), l10n);
        }
        return app->text();
    }
    if (const auto* auth = dynamic_cast<const AuthFailure*>(&error)) {
        return auth->message();
    }
    // Cancellation first: it is a PdfError too, but never an engine failure.
    if (dynamic_cast<const sheaf::PdfCancelled*>(&error) != nullptr) {
        return l10n.coreErrCancelled();
    }
    if (const auto* pdf = dynamic_cast<const sheaf::PdfError*>(&error)) {
        switch (pdfFailureOf(*pdf)) {
        case PdfFailure::passwordNeeded:
            return l10n.coreErrPdfProtected();
        case PdfFailure::wrongPassword:
            return l10n.coreErrWrongPassword();
        case PdfFailure::noPages:
            return l10n.coreErrPdfNoPages();
        case PdfFailure::overBudget:
            return l10n.coreErrPdfEngine(pdf->message());
        case PdfFailure::damaged:
            return l10n.coreErrPdfEmpty();
        case PdfFailure::fileAccess:
            return l10n.coreErrFileSystem();
        case PdfFailure::other:
            break;
        }
        // The engine's words mean nothing to the user; they go to the log.
        qWarning().noquote() << "PDF engine:" << pdf->message();
        return l10n.coreErrGeneric();
    }
    if (const auto* platform = dynamic_cast<const PlatformError*>(&error);
        platform && platform->code() == QLatin1String("LAUNCH_FAILED")) {
        return l10n.coreErrBrowserLaunch();
    }
    if (dynamic_cast<const FileSystemError*>(&error) != nullptr
        || dynamic_cast<const std::filesystem::filesystem_error*>(&error) != nullptr) {
        return l10n.coreErrFileSystem();
    }
    return l10n.coreErrGeneric();
}

QString describeError(const std::exception& error)
{
    return describeError(error, *currentL10n());
}

QString describeError(std::exception_ptr error)
{
    // No std::exception: the generic text.
    if (const auto* e = exceptionAs<std::exception>(error)) {
        return describeError(*e);
    }
    return currentL10n()->coreErrGeneric();
}

} // namespace orvel
