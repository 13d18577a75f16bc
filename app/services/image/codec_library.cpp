/*
 * Both public calls go through one shared library object, so the path reported is the path of the
 * library whose functions are handed out.
 */
#include "services/image/codec_library.h"

#include "core/lazy_library.h"

namespace orvel {

namespace {

LazyLibrary& codecs()
{
    // Built on first use, and only once even when threads race.
    static LazyLibrary library("ORVEL_IMAGE_CODECS_LIBRARY", "image_codecs.so",
                               reinterpret_cast<const void*>(&codecLibraryPath),
                               "OpenEXR, PSD, TGA, GIF and WebP files and EXIF data cannot be handled");
    return library;
}

} // namespace

QString codecLibraryPath()
{
    return codecs().path();
}

void* codecSymbol(const char* name)
{
    return codecs().symbol(name);
}

} // namespace orvel
