/*
 * Pins down the exact bytes of the PDF writer: object numbers, cross-reference table, number
 * format, string escaping and the invisible text layer. Most tests build small pages in memory and
 * compare the output with literal PDF syntax, so a changed space or digit in it fails them. The
 * file tests stream pages from coroutines, check that streaming and building in memory agree byte
 * for byte, and open the result in the engine. They also cover refused empty input and a page that
 * fails midway.
 */
#include "services/pdf_writers/pdf_image_writer.h"

#include "core/invalid_input_error.h"
#include "support/image_pdf_fixture.h"
#include "support/temp_dir.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::engineView;

// An A4 page by default, in points, covered by an 8 by 8 red JPEG. The size, colour and filter in
// the raster describe the encoded bytes, so a test that changes one has to change the others to
// match.
PdfImagePage tinyPage(double width = 595.28, double height = 841.89)
{
    PdfImagePage page;
    page.width = width;
    page.height = height;
    QImage image(8, 8, QImage::Format_RGB888);
    image.fill(Qt::red);
    page.raster = PdfRaster{testing::jpegOf(image, 90), 8, 8, false, QStringLiteral("DCTDecode")};
    return page;
}

// Every xref entry points at "<n> 0 obj" and startxref at "xref".
void expectConsistentXref(const QByteArray& file, int size)
{
    // Searches from the end because the real one is in the trailer, while image bytes earlier in
    // the file could hold the same text by chance.
    const qsizetype startxref = file.lastIndexOf("startxref\n");
    ASSERT_GT(startxref, 0);
    // 10 is the length of "startxref\n"; the digits up to the next line break are the table's
    // offset in the file.
    const qint64 xref = file.mid(startxref + 10).split('\n').at(0).toLongLong();
    ASSERT_EQ(file.mid(xref, 5), "xref\n");
    // size counts object 0 as well, whose free entry is the last line of this head. For six
    // objects it is 7.
    const QByteArray head = "xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f \n";
    ASSERT_EQ(file.mid(xref, head.size()), head);
    for (int n = 1; n < size; ++n) {
        // An entry is exactly 20 bytes: ten digits of offset, a space, five of generation, a
        // space, the letter n, a space and a line break. Object 0 is part of head, so object n
        // starts 20 * (n - 1) bytes after it.
        const QByteArray entry = file.mid(xref + head.size() + 20 * (n - 1), 20);
        ASSERT_TRUE(entry.endsWith(" 00000 n \n")) << entry.constData();
        const qint64 offset = entry.left(10).toLongLong();
        // " 0 obj" is 6 characters, so for object 12 this compares the 8 characters "12 0 obj".
        // Comparing the whole number keeps 2 from passing for 12.
        EXPECT_EQ(file.mid(offset, QByteArray::number(n).size() + 6), QByteArray::number(n) + " 0 obj") << n;
    }
}

TEST(PdfImageWriterTest, OnePageWithoutTitle)
{
    const QByteArray file = PdfImageWriter::build({tinyPage()});
    // The length is given so that the comparison covers the whole header: 9 bytes for the version
    // line and 6 for the comment line, whose four high bytes mark the file as binary.
    EXPECT_EQ(file.left(15), QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 15));
    EXPECT_TRUE(file.contains("1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"));
    EXPECT_TRUE(file.contains("2 0 obj\n<</Type/Pages/Kids[4 0 R]/Count 1>>\nendobj\n"));
    EXPECT_TRUE(file.contains("4 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.28 841.89]/Resources<</XObject<</Im0 "
                              "6 0 R>>/Font<</F1 3 0 R>>>>/Contents 5 0 R>>\nendobj\n"));
    // An image is drawn in a unit square, so the matrix stretches it to the page size. Length
    // counts this text with its own final line break, but not the extra one before endstream.
    const QByteArray content = "q 595.28 0 0 841.89 0 0 cm\n/Im0 Do Q\n";
    EXPECT_TRUE(file.contains("5 0 obj\n<</Length " + QByteArray::number(content.size()) + ">>\nstream\n" + content
                              + "\nendstream\nendobj\n"));
    EXPECT_TRUE(file.contains("/Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode"));
    EXPECT_TRUE(file.contains("trailer\n<</Size 7/Root 1 0 R>>\nstartxref\n"));
    EXPECT_TRUE(file.endsWith("%%EOF\n"));
    expectConsistentXref(file, 7);
}

TEST(PdfImageWriterTest, TitleBecomesObjectAfterThePages)
{
    const QByteArray file = PdfImageWriter::build({tinyPage()}, QStringLiteral("Caf\u00e9\nnotes"));
    EXPECT_TRUE(file.contains("7 0 obj\n<</Title (Caf\\351 notes)>>\nendobj\n"));
    EXPECT_TRUE(file.contains("trailer\n<</Size 8/Root 1 0 R/Info 7 0 R>>"));
    expectConsistentXref(file, 8);
}

TEST(PdfImageWriterTest, ThreePagesNumberTheirObjects)
{
    PdfImagePage gray = tinyPage();
    gray.raster.gray = true;
    gray.raster.filter = QStringLiteral("FlateDecode");
    // qCompress puts a four-byte length before the zlib stream; FlateDecode expects the bare
    // stream, so those four are cut off. Gray has one byte a sample, hence 8 * 8 = 64.
    gray.raster.bytes = qCompress(QByteArray(64, '\x80')).mid(4); // zlib stream of 8x8 samples
    const QByteArray file = PdfImageWriter::build({tinyPage(), tinyPage(), gray});
    // Objects 1 to 3 are shared and a page takes three more, for itself, its contents and its
    // image. Page i, from 0, is therefore object 4 + 3 * i: 4, 7 and 10, and the size is 4 + 9 =
    // 13.
    EXPECT_TRUE(file.contains("/Kids[4 0 R 7 0 R 10 0 R]/Count 3"));
    EXPECT_TRUE(file.contains("10 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 595.28 841.89]/Resources<</XObject<</Im0 "
                              "12 0 R>>/Font<</F1 3 0 R>>>>/Contents 11 0 R>>"));
    EXPECT_TRUE(file.contains("12 0 obj\n<</Type/XObject/Subtype/Image/Width 8/Height 8/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/FlateDecode"));
    expectConsistentXref(file, 13);
}

TEST(PdfImageWriterTest, NumberFormat)
{
    // Three decimals at most, with trailing zeros and a bare point dropped. 1.23456 rounds to
    // 1.235, and -0.0001 rounds to zero but keeps its sign, giving "-0".
    const std::pair<double, const char*> cases[] = {
        {595.28, "595.28"}, {12.0, "12"}, {0.5, "0.5"}, {100.0, "100"}, {-0.0001, "-0"}, {1.23456, "1.235"}, {-3.5, "-3.5"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(PdfImageWriter::number(value), QByteArray(text)) << value;
    }
}

TEST(PdfImageWriterTest, ImageBoxAndTextRuns)
{
    PdfImagePage page = tinyPage(300, 200);
    // Boxes are measured from the top while PDF counts from the bottom, so the image's lower edge
    // lands at 200 - 20 - 50 = 130.
    page.imageBox = PdfImageBox{10, 20, 100, 50};
    page.textRuns = {
        {QStringLiteral("Hello"), 5, 40, 60, 15},
        {QStringLiteral("   "), 0, 0, 10, 10},
        {QStringLiteral("zero"), 0, 0, 0, 10},
        {QStringLiteral("tall"), 0, 0, 2000, 300},
        {QStringLiteral("narrow"), 0, 0, 0.01, 10},
    };
    const QByteArray content = PdfImageWriter::contentStream(page);
    // Hello, 15 high, gets size 0.8 * 15 = 12 and a baseline at 200 - 40 - 0.82 * 15 = 147.7. Five
    // characters at half the size each are 30 wide, so filling 60 takes 200 percent. The tall run
    // would need size 240 and stops at 200; the narrow one would need about 0.04 percent and stops
    // at 5. The blank and zero-width runs are left out.
    EXPECT_EQ(content, QByteArray("q 100 0 0 50 10 130 cm\n/Im0 Do Q\nBT 3 Tr\n"
                                  "/F1 12 Tf 200 Tz\n1 0 0 1 5 147.7 Tm\n(Hello) Tj\n"
                                  "/F1 200 Tf 500 Tz\n1 0 0 1 0 -46 Tm\n(tall) Tj\n"
                                  "/F1 8 Tf 5 Tz\n1 0 0 1 0 191.8 Tm\n(narrow) Tj\nET\n"));
}

TEST(PdfImageWriterTest, RunsBeyondWinAnsiUseTheUnicodeFont)
{
    PdfImagePage page = tinyPage(300, 200);
    page.textRuns = {
        {QStringLiteral("\u03a9\u03bc \u03a9"), 10, 20, 40, 10},       // codes handed out as met, shared
        {QStringLiteral("\u3000 \u3000"), 0, 0, 10, 10},                // only white space: nothing
        {QStringLiteral("\u05e9\u05dc\u05d5\u05dd"), 100, 50, 30, 10}, // right to left: mirrored from the right edge
        {QStringLiteral("a\t\u03bc") + QChar(0xDC00), 0, 100, 24, 10},    // a control and a lone surrogate show as spaces
        {QStringLiteral("caf\u00e9"), 0, 150, 20, 10},                    // WinAnsi text stays in Helvetica
    };
    // The first run hands out 1, 2 and 3 for omega, mu and the space, then reuses 1. Hebrew goes
    // on with 4 to 7, and its matrix starts at 100 + 30 = 130 with x reversed. In the next run
    // only "a" is new, as 8; the tab and the lone surrogate both take the space's 3. The last run
    // has no codes because it stays in F1.
    EXPECT_EQ(PdfImageWriter::contentStream(page), QByteArray("q 300 0 0 200 0 0 cm\n/Im0 Do Q\nBT 3 Tr\n"
                                                              "/F2 8 Tf 250 Tz\n1 0 0 1 10 171.8 Tm\n<0001000200030001> Tj\n"
                                                              "/F2 8 Tf 187.5 Tz\n-1 0 0 1 130 141.8 Tm\n<0004000500060007> Tj\n"
                                                              "/F2 8 Tf 150 Tz\n1 0 0 1 0 91.8 Tm\n<0008000300020003> Tj\n"
                                                              "/F1 8 Tf 125 Tz\n1 0 0 1 0 41.8 Tm\n(caf\\351) Tj\nET\n"));
}

TEST(PdfImageWriterTest, RunsThatDoNotCountWriteNoTextBlock)
{
    PdfImagePage page = tinyPage(100, 100);
    // Each run fails for one reason: blank, negative height, width not a number, blank again, zero
    // width. Comparisons with NaN are false, so a test for width <= 0 alone would let the third
    // one through. With no run left, BT and ET must be missing too.
    page.textRuns = {{QStringLiteral(" \u00a0 "), 0, 0, 10, 10}, {QStringLiteral("x"), 0, 0, 10, -1},
                     {QStringLiteral("y"), 0, 0, std::nan(""), 10}, {QStringLiteral("\u3000\t\u2003"), 0, 0, 10, 10},
                     {QStringLiteral("\u4e2d"), 0, 0, 0, 10}};
    EXPECT_EQ(PdfImageWriter::contentStream(page), QByteArray("q 100 0 0 100 0 0 cm\n/Im0 Do Q\n"));
}

TEST(PdfImageWriterTest, StringMappingAndEscaping)
{
    // Octal escapes are WinAnsi codes: the euro sign is 0x80, or 200, and the last pair are 0x92
    // and 0x9F, or 222 and 237. What WinAnsi lacks becomes a space, and a surrogate pair gives one
    // space, not two.
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("a(b)c\\"), "(a\\(b\\)c\\\\)"},
        {QStringLiteral("\u00e9"), "(\\351)"},
        {QStringLiteral("\u20ac"), "(\\200)"},
        {QStringLiteral("\u4e2d"), "( )"},
        {QString::fromUcs4(U"\U0001F600"), "( )"},
        {QString(QChar(0xD800)), "( )"},
        {QStringLiteral("\u2019\u0178"), "(\\222\\237)"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(PdfImageWriter::pdfString(text), expected) << text.toStdString();
    }
}

TEST(PdfImageWriterTest, EmptyInputIsRefused)
{
    try {
        PdfImageWriter::build({});
        FAIL();
    } catch (const InvalidInputError& error) {
        EXPECT_STREQ(error.what(), "A PDF needs at least one page.");
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("none.pdf");
    // The page source is empty as well, so the count has to be refused before a page is asked for,
    // and before the file is created, as the next check shows.
    EXPECT_THROW(testing::runTask(PdfImageWriter::writeFile(file, 0, {})), InvalidInputError);
    EXPECT_FALSE(QFileInfo::exists(file));
}

class PdfImageWriterFileTest : public testing::TempDirTest {};

// Notes each index it is asked for, so a test can see the order of the requests. The list is
// passed by pointer and must outlive the task.
QCoro::Task<PdfImagePage> pageWithText(int index, QList<int>* asked)
{
    asked->append(index);
    PdfImagePage page = testing::photoPage(quint32(index), 200, 280, 80);
    page.textRuns = {{QStringLiteral("Invisible words %1").arg(index + 1), 50, 100, 300, 20}};
    co_return page;
}

TEST_F(PdfImageWriterFileTest, StreamedFileOpensInTheEngineWithItsTextLayer)
{
    const QString file = path("streamed.pdf");
    QList<int> asked;
    testing::runTask(PdfImageWriter::writeFile(file, 3, [&asked](int i) { return pageWithText(i, &asked); }));
    // The writer asks for each page once and in order, which is what lets it stream without
    // holding them all.
    EXPECT_EQ(asked, (QList<int>{0, 1, 2}));
    const QByteArray bytes = testing::readFileBytes(file);
    expectConsistentXref(bytes, 13);
    // The same pages in memory give the same bytes.
    QList<int> again;
    // Built from the same coroutine, so a difference in the bytes can only come from the writer.
    // The second list of indexes is there because the coroutine needs one; it is not checked.
    QList<PdfImagePage> pages;
    for (int i = 0; i < 3; ++i) {
        pages.append(testing::runTask(pageWithText(i, &again)));
    }
    EXPECT_EQ(PdfImageWriter::build(pages), bytes);

    const auto view = engineView(file);
    EXPECT_EQ(view.pageCount, 3);
    EXPECT_TRUE(view.firstPageText.contains(QStringLiteral("Invisible words 1"))) << view.firstPageText.toStdString();
    EXPECT_GT(view.renderedWidth, 0);
}

// Throws inside the coroutine, so the error is kept in the task and surfaces where the writer
// awaits it, not where the page function is called.
QCoro::Task<PdfImagePage> failingPage(int index)
{
    if (index == 1) {
        throw std::runtime_error("no second page");
    }
    co_return testing::photoPage(1, 50, 70, 80);
}

TEST_F(PdfImageWriterFileTest, AFailingPageEndsTheWriteWithItsError)
{
    const QString file = path("partial.pdf");
    try {
        // The page's exception has to come through the writer and runTask with its type and text
        // intact. If the write ends normally instead, FAIL() on the next line reports it.
        testing::runTask(PdfImageWriter::writeFile(file, 2, [](int i) { return failingPage(i); }));
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no second page");
    }
    // The first page was written and flushed before the second was asked for.
    EXPECT_TRUE(testing::readFileBytes(file).contains("4 0 obj"));
}

} // namespace
} // namespace orvel
