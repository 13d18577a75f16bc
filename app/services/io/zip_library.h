#pragma once
// The ZIP library: libzip behind ZipArchive and ZipWriter (zip/
// zip_backend.h), built as zip.so beside the services library. It is loaded
// by the first archive opened or written and stays loaded until exit, so a
// start maps neither libzip nor libcrypto and libbz2, which come with it.
// When it does not load, the reason is logged once and every archive fails
// with ZipError, which each caller reports as it reports an archive it
// cannot read or write. Thread-safe.
#include <QString>

namespace orvel {

// ORVEL_ZIP_LIBRARY when set, else zip.so beside the services library.
QString zipLibraryPath();

} // namespace orvel
