// The codec library: loaded by the first file or EXIF payload that needs one of
// the codec libraries, never by the formats Qt reads and writes itself.
#include "core/app_exception.h"
#include "image_test_support.h"
#include "services/image/image_codec.h"
#include "services/image/metadata_strip.h"
#include "support/fresh_process.h"
#include "support/loaded_libraries.h"
#include "support/temp_dir.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

#include <utility>

namespace orvel {
namespace {

using orvel::testing::codecLibrariesLoaded;
using orvel::testing::exifPayload;
using orvel::testing::expectPassesInFreshProcess;
using orvel::testing::inFreshProcess;
using orvel::testing::jpegWithExif;
using orvel::testing::quadrants;
using orvel::testing::working;

class CodecLibraryTest : public orvel::testing::TempDirTest {};

QSize qtSizeOf(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).read().size();
}

// What Qt's own plugins do: the formats they read and write, their headers,
// a JPEG without EXIF and its lossless clean copy.
void useQtFormatsOnly()
{
    const WorkingImage picture = working(quadrants(40, 30));
    for (const QByteArray& bytes : {encodeJpeg(picture, 90), encodePng(picture, 6), encodeBmp(picture),
                                    encodeTiff(picture), encodeIco(picture)}) {
        ASSERT_FALSE(bytes.isEmpty());
        const auto header = readImageHeader(bytes);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->width, 40) << header->format.toStdString();
        const WorkingImage back = decodeWithCodec(bytes);
        EXPECT_EQ(back.image.size(), QSize(40, 30)) << header->format.toStdString();
        EXPECT_EQ(exifOrientationOf(back), 1);
    }
    const QByteArray jpeg = encodeJpeg(picture, 90);
    EXPECT_TRUE(extractExif(jpeg).isEmpty());
    const auto clean = withoutMetadataLossless(jpeg, QStringLiteral("jpg"));
    ASSERT_TRUE(clean);
    EXPECT_EQ(qtSizeOf(*clean), QSize(40, 30));
}

TEST_F(CodecLibraryTest, LoadsWithTheFirstFormatQtHasNoCodecFor)
{
    if (!inFreshProcess()) {
        expectPassesInFreshProcess();
        return;
    }
    useQtFormatsOnly();
    EXPECT_EQ(codecLibrariesLoaded(), "");

    // EXIF is read by libexif, in the library.
    const QByteArray turned = jpegWithExif(quadrants(48, 32), exifPayload(6, true));
    const ExifFacts facts = readExifFacts(extractExif(turned));
    EXPECT_EQ(facts.orientation, 6);
    EXPECT_EQ(facts.gpsEntries, 1);
    const std::string loaded = codecLibrariesLoaded();
    EXPECT_NE(loaded.find("/image_codecs.so"), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("libexif"), std::string::npos) << loaded;

    // And every other call into it works from there: the orientation comes
    // out of the payload, the JPEG is turned in its coefficients, the GIF,
    // TGA and WebP encoders write what Qt reads back.
    EXPECT_EQ(readExifFacts(exifWithoutOrientation(exifPayload(6, true))).orientation, std::nullopt);
    EXPECT_EQ(readExifFacts(exifWithoutOrientation(exifPayload(6, true))).gpsEntries, 1);
    const auto upright = withoutMetadataLossless(turned, QStringLiteral("jpg"));
    ASSERT_TRUE(upright);
    EXPECT_EQ(qtSizeOf(*upright), QSize(32, 48));
    const WorkingImage picture = working(quadrants(40, 30));
    const std::pair<QString, QByteArray> written[] = {{QStringLiteral("gif"), encodeGif(picture)},
                                                      {QStringLiteral("tga"), encodeTga(picture)},
                                                      {QStringLiteral("webp"), encodeWebp(picture, 80)}};
    for (const auto& [key, bytes] : written) {
        EXPECT_EQ(sniffImageFormat(bytes), key);
        EXPECT_EQ(decodeWithCodec(bytes).image.size(), QSize(40, 30)) << key.toStdString();
    }
}

// A codec library that does not load leaves Qt's formats working; the others
// fail as data that cannot be read or written does, EXIF reads as empty, and
// none is kept that could turn a picture twice.
TEST_F(CodecLibraryTest, WithoutItOnlyTheFormatsQtHasNoCodecForFail)
{
    if (!inFreshProcess()) {
        expectPassesInFreshProcess(
            {{QStringLiteral("ORVEL_IMAGE_CODECS_LIBRARY"), path(QStringLiteral("gone/image_codecs.so"))}});
        return;
    }
    useQtFormatsOnly();
    const WorkingImage picture = working(quadrants(40, 30));
    EXPECT_TRUE(encodeGif(picture).isEmpty());
    EXPECT_TRUE(encodeTga(picture).isEmpty());
    EXPECT_TRUE(encodeWebp(picture, 80).isEmpty());
    EXPECT_EQ(readExifFacts(exifPayload(6, true)).entries, 0);
    EXPECT_TRUE(exifWithoutOrientation(exifPayload(6, true)).isEmpty());
    const QByteArray psd = QByteArrayLiteral("8BPS\0\1\0\0\0\0\0\0\0\3\0\0\0\x20\0\0\0\x30\0\x08\0\3");
    EXPECT_FALSE(readImageHeader(psd));
    try {
        decodeWithCodec(psd);
        ADD_FAILURE() << "a PSD decoded without the codec library";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), AppErrorCode::imageFormat);
    }
    EXPECT_EQ(codecLibrariesLoaded(), "");
}

} // namespace
} // namespace orvel
