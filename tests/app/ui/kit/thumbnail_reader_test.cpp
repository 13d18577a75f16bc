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
        {"wide.png", {3000, 2000}, QImage::Format_RGB32, "PNG", Qt::KeepAspectRatio, {100, 66}},
        {"wide cover.png", {3000, 2000}, QImage::Format_RGB32, "PNG", Qt::KeepAspectRatioByExpanding, {150, 100}},
        {"small.png", {50, 40}, QImage::Format_RGB32, "PNG", Qt::KeepAspectRatioByExpanding, {50, 40}},
        {"tall.jpg", {400, 1600}, QImage::Format_RGB32, "JPEG", Qt::KeepAspectRatio, {25, 100}},
        // Qt's PNG reader cannot decode smaller: the whole picture is never read.
        {"huge.png", {15000, 15000}, QImage::Format_Mono, "PNG", Qt::KeepAspectRatio, {}},
        // A JPEG is decoded at a fraction of its size, however large.
        {"huge.jpg", {9000, 5000}, QImage::Format_Grayscale8, "JPEG", Qt::KeepAspectRatio, {100, 55}},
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

} // namespace
} // namespace orvel
