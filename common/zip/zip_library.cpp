/*
 * Hands out libzipBackend()'s static object by address, so callers must not delete it.
 */
#include "zip/zip_backend.h"

const orvel::ZipBackend* orvelZipBackend()
{
    return &orvel::libzipBackend();
}
