/*
 * Chooses the user's sentence by the dynamic type of the error: the application's own errors
 * supply their message, file errors share one sentence, and anything else gets the general one.
 */
#include "core/describe_error.h"

#include "core/app_exception.h"

#include <filesystem>

namespace orvel {

QString describeError(const std::exception& error)
{
    if (const auto* app = dynamic_cast<const AppException*>(&error)) {
        return app->message();
    }
    if (const auto* auth = dynamic_cast<const AuthFailure*>(&error)) {
        return auth->message();
    }
    if (dynamic_cast<const FileSystemError*>(&error) != nullptr
        || dynamic_cast<const std::filesystem::filesystem_error*>(&error) != nullptr) {
        return QStringLiteral("Orvel could not read or write the file. It may have been moved or deleted.");
    }
    return QStringLiteral("Something went wrong. Please try again.");
}

QString describeError(std::exception_ptr error)
{
    if (!error) {
        return QStringLiteral("Something went wrong. Please try again.");
    }
    // Rethrowing is the way to reach the object inside an exception_ptr. Rethrowing a null pointer
    // is undefined, hence the check above.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (...) {
        return QStringLiteral("Something went wrong. Please try again.");
    }
}

} // namespace orvel
