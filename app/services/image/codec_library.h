#pragma once
// The codec library: the image engine's calls into OpenEXR, stb, libexif,
// WebP, giflib and TurboJPEG (services/image/image_codec_calls.h), built as
// image_codecs.so beside the services library. It is loaded by the first call
// that asks for one of its functions and stays loaded until exit, so a start
// maps none of the codec libraries: the formats Qt's own plugins read and
// write (JPEG, PNG, BMP, TIFF, ICO) never need it. Thread-safe.
#include <QString>

namespace orvel {

// ORVEL_IMAGE_CODECS_LIBRARY when set, else image_codecs.so beside the
// services library (or beside the program they are built into).
QString codecLibraryPath();

// The function of the library with the given C name, or nullptr when the
// library does not load (the reason is logged once) or lacks it. The callers
// then fail as they do on data they cannot read or write.
void* codecSymbol(const char* name);

// codecSymbol as a pointer to Function, the type of the declaration the
// library defines (decltype of it, which links nothing).
template <typename Function>
Function* codecFunction(const char* name)
{
    return reinterpret_cast<Function*>(codecSymbol(name));
}

} // namespace orvel
