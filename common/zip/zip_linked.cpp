#include "zip/zip_backend.h"

namespace orvel {

// What links orvel_zip links libzip too.
const ZipBackend& zipBackend()
{
    return libzipBackend();
}

} // namespace orvel
