#include "ui/kit/file_thumb.h"

#include "support/temp_dir.h"

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvel;

// The tag under a thumb's badge: an office file says which one it is.
TEST(FileThumb, KindTagsNameTheOfficeFilesOwnType)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/x/report.pdf", "PDF"},    {"/x/photo.png", "IMG"},    {"/x/budget.xlsx", "XLSX"},
        {"/x/Notes.DOCX", "DOCX"},   {"/x/slides.pptx", "PPTX"}, {"/x/pack.zip", "ZIP"},
        {"/x/readme.txt", "FILE"},
    };
    for (const auto& [file, tag] : cases) {
        EXPECT_EQ(FileThumb::kindTag(QString::fromLatin1(file)), QString::fromLatin1(tag)) << file;
    }
}

namespace {

class FileThumbDecodeTest : public orvel::testing::TempDirTest {};

// The window never waits for a picture: the badge comes first and the
// picture, decoded in the pool, later; a picture too large to decode whole
// keeps the badge.
TEST_F(FileThumbDecodeTest, BadgeFirstPictureLater)
{
    const struct {
        const char* name;
        QSize size;
        QImage::Format format;
        bool shown;
    } cases[] = {
        {"photo.png", {300, 200}, QImage::Format_RGB32, true},
        {"huge.png", {15000, 15000}, QImage::Format_Mono, false},
    };
    for (const auto& c : cases) {
        QImage image(c.size, c.format);
        image.fill(0);
        ASSERT_TRUE(image.save(path(c.name), "PNG"));
        FileThumb thumb(path(c.name), 48);
        QSignalSpy finished(&thumb, &FileThumb::decodeFinished);
        EXPECT_TRUE(thumb.isDecoding()) << c.name;
        EXPECT_FALSE(thumb.showsImage()) << c.name;
        EXPECT_TRUE(thumb.showsTag()) << c.name;
        ASSERT_TRUE(finished.wait()) << c.name;
        EXPECT_FALSE(thumb.isDecoding()) << c.name;
        EXPECT_EQ(thumb.showsImage(), c.shown) << c.name;
    }
    // Files of other kinds have nothing to decode.
    FileThumb pdf(path("report.pdf"), 48);
    EXPECT_FALSE(pdf.isDecoding());
}

} // namespace
