#include "ui/kit/thumbnail_reader.h"

#include "app/services/image/image_test_support.h"
#include "support/temp_dir.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace orvel {
namespace {

class ThumbnailReaderTest : public testing::TempDirTest {};

// A picture of one colour saved as format, in the smallest raster that holds it.
QString saved(const QString& file, QSize size, QImage::Format format, const char* type)
{
    QImage image(size, format);
    image.fill(0);
    EXPECT_TRUE(image.save(file, type)) << file.toStdString();
    return file;
}

TEST_F(ThumbnailReaderTest, ReadsSmallAndNeverAHugePictureWhole)
{
    const QSize box(100, 100);
    const struct {
        const char* name;
        QSize size;
        QImage::Format format;
        const char* type;
        Qt::AspectRatioMode mode;
        QSize expected; // empty: not decoded
    } cases[] = {
        {"wide.png", {3000, 2000}, QImage::Format_RGB32, "PNG", Qt::KeepAspectRatio, {100, 67}},
        {"wide cover.png", {3000, 2000}, QImage::Format_RGB32, "PNG", Qt::KeepAspectRatioByExpanding, {150, 100}},
        {"small.png", {50, 40}, QImage::Format_RGB32, "PNG", Qt::KeepAspectRatioByExpanding, {50, 40}},
        {"tall.jpg", {400, 1600}, QImage::Format_RGB32, "JPEG", Qt::KeepAspectRatio, {25, 100}},
        // Qt's PNG reader cannot decode smaller: the whole picture is never read.
        {"huge.png", {15000, 15000}, QImage::Format_Mono, "PNG", Qt::KeepAspectRatio, {}},
        // A JPEG is decoded at a fraction of its size, however large.
        {"huge.jpg", {9000, 5000}, QImage::Format_Grayscale8, "JPEG", Qt::KeepAspectRatio, {100, 56}},
    };
    for (const auto& c : cases) {
        const QString file = saved(path(c.name), c.size, c.format, c.type);
        const QImage image = readThumbnail(file, box, c.mode);
        EXPECT_EQ(image.size(), c.expected.isEmpty() ? QSize(0, 0) : c.expected) << c.name; // a null image is 0 x 0
    }
    EXPECT_TRUE(readThumbnail(path("missing.png"), box, Qt::KeepAspectRatio).isNull());
}

// An ICO's directory says 1 x 1 over an entry far larger: Qt's reader would
// hand the PNG to its PNG decoder and decode the bitmap at its record's size
// (one pixel comes out); the probe refuses both by the entry's header.
TEST_F(ThumbnailReaderTest, IconBombsAreNotDecoded)
{
    QImage mono(15000, 15000, QImage::Format_Mono);
    mono.fill(0);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && mono.save(&buffer, "PNG"));
    const struct {
        const char* name;
        QByteArray bytes;
    } bombs[] = {
        {"png entry.ico", testing::icoHolding({png})},
        {"bmp entry.ico", testing::icoHolding({testing::bmpEntryClaiming(15000, 15000)})},
    };
    for (const auto& bomb : bombs) {
        testing::writeBytes(path(bomb.name), bomb.bytes);
        EXPECT_TRUE(readThumbnail(path(bomb.name), QSize(100, 100), Qt::KeepAspectRatio).isNull()) << bomb.name;
    }
    testing::writeBytes(path("icon.ico"), testing::icoHolding({testing::bmpEntryClaiming(1, 1)}));
    EXPECT_EQ(readThumbnail(path("icon.ico"), QSize(100, 100), Qt::KeepAspectRatio).size(), QSize(1, 1));
}

// Pictures by their bytes, whatever their names: an SVG saved as a PNG (the
// one that crashed every start held an entity of 4,000 characters referenced
// 50,000 times; this one is small enough for any reader) and an XPM named as
// a JPEG are refused without being decoded, a PNG named as a JPEG is read as
// the PNG it is.
TEST_F(ThumbnailReaderTest, ReadsOnlyWhatTheBytesAre)
{
    QByteArray svg = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"AAAAAAAAAAAAAAAAAAAA\">]>"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"200\">"
                     "<rect width=\"300\" height=\"200\" fill=\"#c00\"/><text y=\"20\">";
    for (int i = 0; i < 20; ++i) {
        svg += "&a;";
    }
    svg += "</text></svg>";
    testing::writeBytes(path("holiday.png"), svg);
    testing::writeBytes(path("icon.jpg"),
                        "/* XPM */\nstatic char* x[] = {\n\"2 2 1 1\",\n\". c #ff0000\",\n\"..\",\n\"..\"};\n");
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path("photo.jpg"), "PNG"));
    EXPECT_TRUE(readThumbnail(path("holiday.png"), QSize(100, 100), Qt::KeepAspectRatio).isNull());
    EXPECT_TRUE(readThumbnail(path("icon.jpg"), QSize(100, 100), Qt::KeepAspectRatio).isNull());
    EXPECT_EQ(readThumbnail(path("photo.jpg"), QSize(100, 100), Qt::KeepAspectRatio).size(), QSize(100, 67));
}

} // namespace
} // namespace orvel
