/*
 * Looks up the message text once, at construction, and keeps the path beside it.
 */
#include "services/platform/no_file_manager_error.h"

#include "core/current_l10n.h"

#include <utility>

namespace orvel {

NoFileManagerError::NoFileManagerError(QString path)
    : AppException(currentL10n()->coreNoFileManager()), _path(std::move(path))
{
}

} // namespace orvel
