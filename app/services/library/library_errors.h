#pragma once
// The user-facing errors of the library operations, raised in one place so
// that each carries its catalogue code.
namespace orvel {

enum class LibraryError { folderNameEmpty, folderExists, enterFileName, nameExists, fileGone, noFilesZip };

[[noreturn]] void throwLibraryError(LibraryError error);

} // namespace orvel
