/*
 * Carries the failure's reason beside the message that std::runtime_error stores.
 */
#include "zip/zip_error.h"

namespace orvel {

ZipError::ZipError(Reason reason, const std::string& message)
    : std::runtime_error(message)
    , _reason(reason)
{
}

ZipError::~ZipError() = default;

} // namespace orvel
