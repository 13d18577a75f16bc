/*
 * Loads the ZIP library on first need and hands out its backend; the path and the entry symbol
 * both come from one shared loader.
 */
#include "services/io/zip_library.h"

#include "core/lazy_library.h"
#include "zip/zip_backend.h"
#include "zip/zip_error.h"

namespace orvel {

namespace {

LazyLibrary& zipLibrary()
{
    static LazyLibrary library("ORVEL_ZIP_LIBRARY", "zip.so", reinterpret_cast<const void*>(&zipLibraryPath),
                               "ZIP archives and office documents cannot be read or written");
    return library;
}

} // namespace

QString zipLibraryPath()
{
    return zipLibrary().path();
}

// The services' ZipArchive and ZipWriter stand on the ZIP library's backend.
const ZipBackend& zipBackend()
{
    // Resolved once; a null result is kept too, so after a failed load each later call throws
    // without trying again.
    static const ZipBackend* const backend = [] {
        auto entry = reinterpret_cast<decltype(&orvelZipBackend)>(zipLibrary().symbol(orvelZipBackendName));
        return entry ? entry() : nullptr;
    }();
    if (!backend) {
        throw ZipError(ZipError::Reason::libzip, "the ZIP library is not available");
    }
    return *backend;
}

} // namespace orvel
