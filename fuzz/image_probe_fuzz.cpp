// libFuzzer target: the image header probes (format sniffing, size and frame
// count from the header) and the EXIF walker: the payload found in a JPEG,
// PNG or WebP, read and stripped of its orientation, and the input itself
// read as a raw payload.
#include "services/image/image_codec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Qt's image plugins warn about every damaged header.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    orvel::readImageHeader(bytes);
    const QByteArray exif = orvel::extractExif(bytes);
    for (const QByteArray& payload : {exif, bytes}) {
        orvel::readExifFacts(payload);
        orvel::exifWithoutOrientation(payload);
    }
    return 0;
}
