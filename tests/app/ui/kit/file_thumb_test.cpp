#include "ui/kit/file_thumb.h"

#include "support/temp_dir.h"

#include <QFile>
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
// picture, decoded in the pool, later; a picture too large to decode whole,
// or no picture by its bytes, ends with the broken-picture icon.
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
        {"holiday.png", {}, QImage::Format_Invalid, false}, // an SVG by its bytes
    };
    for (const auto& c : cases) {
        if (c.size.isEmpty()) {
            QFile svg(path(c.name));
            ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
            svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\"><rect width=\"30\" "
                      "height=\"20\"/></svg>");
        } else {
            QImage image(c.size, c.format);
            image.fill(0);
            ASSERT_TRUE(image.save(path(c.name), "PNG"));
        }
        FileThumb thumb(path(c.name), 48);
        QSignalSpy finished(&thumb, &FileThumb::decodeFinished);
        EXPECT_TRUE(thumb.isDecoding()) << c.name;
        EXPECT_FALSE(thumb.showsImage()) << c.name;
        EXPECT_TRUE(thumb.showsTag()) << c.name;
        ASSERT_TRUE(finished.wait()) << c.name;
        EXPECT_FALSE(thumb.isDecoding()) << c.name;
        EXPECT_EQ(thumb.showsImage(), c.shown) << c.name;
        // A picture that cannot be made shows the broken-picture icon.
        EXPECT_EQ(thumb.showsBrokenImage(), !c.shown) << c.name;
    }
    // Files of other kinds have nothing to decode.
    FileThumb pdf(path("report.pdf"), 48);
    EXPECT_FALSE(pdf.isDecoding());
    EXPECT_FALSE(pdf.showsBrokenImage());
}

} // namespace
