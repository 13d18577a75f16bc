/*
 * Checks how picture files are brought into the markup's image folder, decoded for display and
 * copied. The tests write real files into a temporary directory, run the calls and read the
 * results back from disk. Importing and copying report failure by an exception, while decoding
 * returns an empty result.
 */
#include "services/markup/markup_image.h"

#include "core/app_exception.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

using namespace orvel;
using orvel::testing::runTask;

namespace {

class MarkupImageTest : public orvel::testing::TempDirTest {
protected:
    // The half-transparent fill gives the alpha variant real transparency, so losing the channel
    // on import would change the picture.
    QString picture(const QString& name, int w, int h, bool alpha, const char* format)
    {
        QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.fill(alpha ? QColor(255, 0, 0, 128) : QColor(0, 0, 255));
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, format)) << name.toStdString();
        return file;
    }
};

} // namespace

TEST_F(MarkupImageTest, ImportNormalisesSizeAndFormat)
{
    // The longer side is limited to 2000 pixels: 500 x 2500 becomes 400 x 2000, and smaller
    // pictures keep their size. 3000 x 1 would scale to a height below one pixel, so it is held at
    // 1. WEBP is rewritten as PNG when it has alpha and as JPEG when it has not.
    const struct {
        QString source;
        int w, h;
        bool alpha;
        const char* format;
        QString wantName;
        QSize wantSize;
    } cases[] = {
        {"wide.png", 4000, 1000, false, "PNG", "img1.png", {2000, 500}},
        {"line.jpg", 3000, 1, false, "JPEG", "img2.jpg", {2000, 1}},
        {"PHOTO.JPG", 300, 200, false, "JPEG", "img3.jpg", {300, 200}},
        {"flat.png", 120, 80, false, "PNG", "img4.png", {120, 80}},
        {"clear.webp", 64, 64, true, "WEBP", "img5.png", {64, 64}},
        {"tall.webp", 500, 2500, false, "WEBP", "img6.jpg", {400, 2000}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString source = picture(c.source, c.w, c.h, c.alpha, c.format);
        // The importer gets the name without an extension and appends the one that fits the
        // written format. The counter follows the order of the cases, so moving a case changes its
        // wanted name.
        const QString name = QStringLiteral("img%1").arg(++n);
        const ImportMarkupImageAnswer answer = runTask(importMarkupImage(source, path("images"), name));
        EXPECT_EQ(answer.name, c.wantName) << c.source.toStdString();
        EXPECT_EQ(QSize(answer.width, answer.height), c.wantSize) << c.source.toStdString();
        // The file is read back because the answer alone would not show that the written pixels
        // match it.
        const QImage written(path("images/" + answer.name));
        EXPECT_EQ(written.size(), c.wantSize) << c.source.toStdString();
        EXPECT_EQ(written.hasAlphaChannel(), c.alpha) << c.source.toStdString();
    }
}

TEST_F(MarkupImageTest, ImportRefusesWhatItCannotRead)
{
    QFile junk(path("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture at all");
    junk.close();
    for (const QString& source : {path("junk.png"), path("missing.png")}) {
        EXPECT_THROW(runTask(importMarkupImage(source, path("images"), "img")), AppException) << source.toStdString();
    }
    // A refused import must not leave a partial file behind.
    EXPECT_TRUE(QDir(path("images")).isEmpty());
}

TEST_F(MarkupImageTest, DecodingNeverEnlargesAndNeverThrows)
{
    const QString file = picture("p.png", 400, 100, false, "PNG");
    const struct {
        int maxWidth;
        // A maximum width of 0 still yields one pixel, not an empty image.
        QSize want;
    } cases[] = {{200, {200, 50}}, {400, {400, 100}}, {4000, {400, 100}}, {0, {1, 1}}};
    for (const auto& c : cases) {
        const auto image = decodeMarkupImage(file, c.maxWidth);
        // The size is read through the result, so an empty one has to end the test here.
        ASSERT_TRUE(image) << c.maxWidth;
        EXPECT_EQ(image->size(), c.want) << c.maxWidth;
    }
    EXPECT_FALSE(decodeMarkupImage(path("missing.png"), 100));
    QFile junk(path("junk.jpg"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The first two bytes are the start of a JPEG, so the file looks like one but cannot be
    // decoded. The space is needed, as the b of the next word would otherwise be taken into the
    // hex escape.
    junk.write("\xFF\xD8 broken");
    junk.close();
    EXPECT_FALSE(decodeMarkupImage(path("junk.jpg"), 100));

    runTask(copyImageFile(file, path("copy.png")));
    EXPECT_EQ(QImage(path("copy.png")).size(), QSize(400, 100));
    EXPECT_ANY_THROW(runTask(copyImageFile(path("missing.png"), path("copy2.png"))));
    // A failed copy must not create its target.
    EXPECT_FALSE(QFile::exists(path("copy2.png")));
}
