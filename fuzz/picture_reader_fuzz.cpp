// libFuzzer target: the one decoding entry for pictures from outside
// (decodePicture): the format sniffed from the bytes, the header checks and
// the JPEG coefficient walk before any decode, then the decode itself at a
// thumbnail's box and upright. Whatever the bytes, it gives a picture within
// the box or throws the project's AppException.
#include "core/app_exception.h"
#include "services/image/picture_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Qt's image plugins warn about every damaged header.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)orvel::jpegCoefficientBytes(bytes);
    const orvel::PictureRequest requests[] = {
        {QSize(64, 64), Qt::KeepAspectRatioByExpanding, true},
        orvel::PictureRequest::atMostWide(48, false),
    };
    for (const orvel::PictureRequest& request : requests) {
        try {
            const QImage image = orvel::decodePicture(bytes, request);
            // Never larger than asked: the covering box's shorter side, the width.
            if (request.upright && std::min(image.width(), image.height()) > 64) {
                std::abort();
            }
            if (!request.upright && image.width() > 48) {
                std::abort();
            }
        } catch (const orvel::AppException&) {
        }
    }
    return 0;
}
