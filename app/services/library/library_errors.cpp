/*
 * Throws an AppException with the text for a library error, read from the catalogue that is
 * current at the moment of the throw. Control never comes back, so callers need no return after
 * the call.
 */
#include "services/library/library_errors.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"

namespace orvel {

[[noreturn]] void throwLibraryError(LibraryError error)
{
    const auto catalogue = currentL10n();
    const AppLocalizations& l10n = *catalogue;
    switch (error) {
    case LibraryError::folderNameEmpty: throw AppException(l10n.coreErrFolderNameEmpty());
    case LibraryError::folderExists: throw AppException(l10n.coreErrFolderExists());
    case LibraryError::enterFileName: throw AppException(l10n.coreErrEnterFileName());
    case LibraryError::nameExists: throw AppException(l10n.coreErrNameExists());
    case LibraryError::fileGone: throw AppException(l10n.coreErrFileGone());
    case LibraryError::noFilesZip: throw AppException(l10n.coreErrNoFilesZip());
    }
    // Reached only with a value outside the enumerators, since each case above throws.
    throw AppException(QStringLiteral("Unknown library error"), true);
}

} // namespace orvel
