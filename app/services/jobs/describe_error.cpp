#include "services/jobs/describe_error.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "sheaf/types/pdf_errors.h"

#include <QException>

#include <filesystem>

namespace orvel {

QString describeError(const std::exception& error, const AppLocalizations& l10n)
{
    // A worker's error that is not a QException arrives wrapped.
    if (const auto* wrapped = dynamic_cast<const QUnhandledException*>(&error)) {
        if (const std::exception_ptr inner = wrapped->exception()) {
            try {
                std::rethrow_exception(inner);
            } catch (const std::exception& e) {
                return describeError(e, l10n);
            } catch (...) {
                // no std::exception: the generic text below
            }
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
        return l10n.coreErrPdfEngine(pdf->message());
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
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return describeError(e);
        } catch (...) {
            // no std::exception: the generic text below
        }
    }
    return currentL10n()->coreErrGeneric();
}

} // namespace orvel
