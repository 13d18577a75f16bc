/*
 * Rethrows the error, which must not be null, and catches OrvelError before its base
 * std::exception, so message() wins over what().
 */
#include "core/error_log_text.h"

#include "core/orvel_error.h"

namespace orvel {

QString errorLogText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OrvelError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace orvel
