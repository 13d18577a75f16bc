#pragma once
// The shared objects this process has loaded now (dl_iterate_phdr), for the
// tests of what a start or a service loads. Linux only.
#include <QFile>
#include <QStringList>

#include <link.h>
#include <string>

namespace orvel::testing {

// The paths of the loaded objects whose file name contains one of parts.
inline QStringList loadedLibrariesNamed(const QStringList& parts)
{
    struct Walk {
        const QStringList* parts;
        QStringList found;
    } walk{&parts, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* walk = static_cast<Walk*>(data);
            const QString path = QFile::decodeName(info->dlpi_name ? info->dlpi_name : "");
            const QString name = path.section(QLatin1Char('/'), -1);
            for (const QString& part : *walk->parts) {
                if (name.contains(part)) {
                    walk->found.append(path);
                    break;
                }
            }
            return 0;
        },
        &walk);
    return walk.found;
}

// The libraries of text recognition and portrait analysis: the vision
// library and what only it brings (its OpenMP runtime comes with Qt Core's
// hashing library anyway), joined by spaces; empty when none is loaded.
inline std::string visionLibrariesLoaded()
{
    return loadedLibrariesNamed(
               {QStringLiteral("vision.so"), QStringLiteral("libtesseract"), QStringLiteral("libopencv")})
        .join(QLatin1Char(' '))
        .toStdString();
}

// The codec library and what only it brings (OpenEXR, libexif, giflib, stb,
// TurboJPEG; WebP comes with Qt's own image plugins too), joined by spaces;
// empty when none is loaded.
inline std::string codecLibrariesLoaded()
{
    return loadedLibrariesNamed({QStringLiteral("image_codecs.so"), QStringLiteral("libOpenEXR"),
                                 QStringLiteral("libIex"), QStringLiteral("libImath"), QStringLiteral("libexif"),
                                 QStringLiteral("libgif"), QStringLiteral("libstb"), QStringLiteral("libturbojpeg")})
        .join(QLatin1Char(' '))
        .toStdString();
}

// The ZIP library and what only it brings (libzip, libcrypto, libbz2), joined
// by spaces; empty when none is loaded.
inline std::string zipLibrariesLoaded()
{
    return loadedLibrariesNamed({QStringLiteral("zip.so"), QStringLiteral("libcrypto"), QStringLiteral("libbz2")})
        .join(QLatin1Char(' '))
        .toStdString();
}

} // namespace orvel::testing
