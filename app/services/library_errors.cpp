/*
 * Turns each library error code into an exception whose what() is the sentence for the user. The
 * function never returns: a value that matches no case reaches the logic_error at the end, which
 * marks a programming mistake, not a user's.
 */
#include "services/library_errors.h"

#include <QString>

#include <stdexcept>

namespace orvel {

[[noreturn]] void throwLibraryError(LibraryError error)
{
    switch (error) {
    case LibraryError::folderNameEmpty: throw std::runtime_error("Enter a folder name.");
    case LibraryError::folderExists: throw std::runtime_error("A folder with that name already exists.");
    case LibraryError::enterFileName: throw std::runtime_error("Enter a file name.");
    case LibraryError::nameExists: throw std::runtime_error("A file with that name already exists.");
    case LibraryError::fileGone: throw std::runtime_error("The file no longer exists.");
    case LibraryError::noFilesZip: throw std::runtime_error("There are no files to zip.");
    }
    throw std::logic_error("unknown library error");
}

} // namespace orvel
