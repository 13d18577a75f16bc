#pragma once
// Finding the engine library and its entry points at run time. The library is
// ORVEL_PDF_ENGINE when that is set, else liborvel_pdf_engine.so next to the
// program or in "data/" beside it, else the bare name for the platform's own
// library search. Main thread only, but for lookupEngineSymbolFrom.
#include <QString>

#include <stdexcept>

namespace sheaf {

// The platform's library or symbol lookup failed. Not a PdfError: it travels
// unchanged to the caller of the request that needed the entry point.
class EngineLookupError : public std::runtime_error {
public:
    explicit EngineLookupError(const QString& message);
};

// The path the engine library is loaded from.
QString engineLibraryPath();

// The address of the exported symbol name; throws EngineLookupError. Nothing
// is remembered after a failure, so the next call tries again.
void* lookupEngineSymbol(const char* name);

// The same from any thread, with the library's path found on the main
// thread (engineLibraryPath): the engine loads off the main thread once,
// whichever lookup comes first.
void* lookupEngineSymbolFrom(const QString& path, const char* name);

// Drops the loaded library handle so the next lookup loads it again; the
// library itself stays mapped (addresses handed out earlier stay valid).
void forgetEngineLibrary();

} // namespace sheaf
