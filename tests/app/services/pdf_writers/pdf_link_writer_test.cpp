/*
 * Checks the link writer at three levels: its formatting helpers alone, the exact bytes it appends
 * to a copy of the input, and the failures that must leave no output. The fixture writes a built
 * PDF to in.pdf, runs addLinks to the end and leaves the result at one fixed output path. Tests
 * then cut off the input's length to see just the appended update, or reopen the output with
 * PdfObjectReader to see what a reader makes of it. Since both paths are fixed, a second run in
 * the same test works on the same two files.
 */
#include "services/pdf_writers/pdf_link_writer.h"

#include "services/pdf_writers/pdf_object_reader.h"

#include "pdf_syntax_fixture.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::PdfSyntax;

const QByteArray kLinkCatalog = "<</Type/Catalog/Pages 2 0 R>>";

// Page 0 is object 3 and page 1 is object 4. Callers vary just page 0 and the trailer, so page 1
// stays well formed and any refusal comes from the part they changed.
QByteArray twoPages(const QByteArray& first = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>",
                    const QByteArray& trailer = "/Root 1 0 R")
{
    PdfSyntax pdf;
    pdf.add(1, kLinkCatalog);
    pdf.add(2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>");
    pdf.add(3, first);
    pdf.add(4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>");
    pdf.table(trailer);
    return pdf.out;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The page is a zero-based index. The edges are left, top, right and bottom as fractions of the
// page as shown, counted from its top left corner.
PdfLink uriLink(int page, double l, double t, double r, double b, QString uri = QStringLiteral("https://example.com"))
{
    return PdfLink{page, l, t, r, b, PdfUriTarget{std::move(uri)}};
}

class PdfLinkWriterTest : public testing::TempDirTest {
protected:
    // The QFile closes when it goes out of scope, so the bytes are on disk before the writer opens
    // the path. Truncate keeps the tail of a longer earlier input from surviving.
    QString input(const QByteArray& bytes)
    {
        const QString p = path(QStringLiteral("in.pdf"));
        QFile file(p);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        return p;
    }
    PdfLinkResult add(const QByteArray& bytes, QList<PdfLink> links)
    {
        return testing::runTask(PdfLinkWriter::addLinks(input(bytes), output(), std::move(links)));
    }
    QString output() const { return path(QStringLiteral("out/linked.pdf")); }

    // The page's /Annots as the reader sees the output, with each annotation.
    std::vector<pdfobj::Dict> annotsOf(qint64 pageNum)
    {
        // The reader works on this file through a pointer, so the file has to outlive it. The
        // argument is the page's object number, not its index, and the page must have /Annots. An
        // entry that is not a dictionary becomes an empty one, so the count still matches the
        // array.
        QFile file(output());
        file.open(QIODevice::ReadOnly);
        pdfobj::PdfObjectReader pdf = pdfobj::PdfObjectReader::open(&file);
        std::vector<pdfobj::Dict> out;
        const pdfobj::Value page = pdf.getObject(pageNum);
        const pdfobj::Value annots = pdf.deref(*page.dict()->find("Annots"));
        for (const auto& a : *annots.array()) {
            const pdfobj::Value d = pdf.deref(a);
            out.push_back(d.dict() ? *d.dict() : pdfobj::Dict());
        }
        return out;
    }
};

TEST(PdfLinkWriterFormat, EscapesAddressesFormatsNumbersAndMapsRectangles)
{
    // An escape that is already complete, such as %2f, stays as written, while a percent sign
    // without two hex digits after it becomes %25. Other characters go out as UTF-8 bytes, so
    // U+00E9 gives %C3%A9. Parentheses pass through here; they are escaped later, when the address
    // is put in a PDF string.
    struct Uri {
        QString in;
        QByteArray out;
    } uris[] = {
        {"https://example.com/a b", "https://example.com/a%20b"},
        {u"caf\u00E9"_qs, "caf%C3%A9"},
        {"x%2fy", "x%2fy"},
        {"100%", "100%25"},
        {"a%2", "a%252"},
        {"f(x)", "f(x)"},
        {"q\"<>\\^`{|}", "q%22%3C%3E%5C%5E%60%7B%7C%7D"},
    };
    for (const Uri& u : uris) {
        EXPECT_EQ(PdfLinkWriter::escapeUri(u.in), u.out) << u.in.toStdString();
    }
    struct Number {
        double in;
        QByteArray out;
    } numbers[] = {{12.5, "12.5"}, {100, "100"}, {72.1237, "72.124"}, {0.0004, "0"}, {-0.0004, "-0"}, {-3.25, "-3.25"}};
    // Numbers are rounded to three decimals and lose trailing zeros: 72.1237 becomes 72.124. A
    // tiny negative value rounds to zero but keeps its sign.
    for (const Number& n : numbers) {
        EXPECT_EQ(PdfLinkWriter::number(n.in), n.out) << n.in;
    }
    const std::array<double, 4> box{0, 0, 612, 792};
    using R = std::array<double, 4>;
    // Each call maps the top left quarter of the page as shown to unrotated user space, where y
    // runs upwards. Unrotated, its y range is 396 to 792; at 90 degrees the same quarter is the
    // sheet's lower left.
    EXPECT_EQ(PdfLinkWriter::userSpaceRect(box, 0, 0, 0, 0.5, 0.5), (R{0, 396, 306, 792}));
    EXPECT_EQ(PdfLinkWriter::userSpaceRect(box, 90, 0, 0, 0.5, 0.5), (R{0, 0, 306, 396}));
    EXPECT_EQ(PdfLinkWriter::userSpaceRect(box, 180, 0, 0, 0.5, 0.5), (R{306, 0, 612, 396}));
    EXPECT_EQ(PdfLinkWriter::userSpaceRect(box, 270, 0, 0, 0.5, 0.5), (R{306, 396, 612, 792}));
    // A box that does not start at zero adds its corner: x starts at 10 + 0.5 * 100 = 60, and y
    // ends at 20 + 0.5 * 200 = 120.
    EXPECT_EQ(PdfLinkWriter::userSpaceRect({10, 20, 110, 220}, 0, 0.5, 0.5, 1, 1), (R{60, 20, 110, 120}));
}

TEST_F(PdfLinkWriterTest, NothingToDoTouchesNoFile)
{
    const PdfLinkResult none = add(twoPages(), {});
    EXPECT_EQ(none.failure, PdfLinkFailure::noLinks);
    // The file has pages 0 and 1, so index 7 refuses the request as a whole; it is not counted as
    // a skipped link.
    const PdfLinkResult missing = add(twoPages(), {uriLink(7, 0, 0, 1, 1)});
    EXPECT_EQ(missing.failure, PdfLinkFailure::unsupported);
    EXPECT_FALSE(QFileInfo::exists(output()));
}

TEST_F(PdfLinkWriterTest, WritesLinksAsAnIncrementalUpdateOfACopy)
{
    // Page 1 has generation 3; page 0 holds its /Annots as a reference to an array.
    PdfSyntax pdf;
    pdf.add(1, kLinkCatalog);
    pdf.add(2, "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>");
    pdf.add(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots 9 0 R>>");
    pdf.add(4, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 90>>", 3);
    pdf.add(5, "<</Type/Annot/Subtype/Text>>");
    pdf.add(9, "[5 0 R]");
    pdf.table("/Size 10/Root 1 0 R/Info<</Title(x)>>/ID[<aa><bb>]");

    const QList<PdfLink> links = {
        uriLink(1, 0, 0, 0.5, 0.5, QStringLiteral("https://example.com/a (b)")),
        uriLink(0, 0.1, 0.1, 0.1, 0.9), // zero width: dropped
        PdfLink{0, 0, 0, 0.5, 0.5, PdfPageTarget{1}},
    };
    const PdfLinkResult result = add(pdf.out, links);
    ASSERT_FALSE(result.failure);
    EXPECT_EQ(result.skipped, 1);

    const QByteArray out = readAll(output());
    ASSERT_TRUE(out.startsWith(pdf.out)); // the input's bytes are untouched
    const QByteArray update = out.mid(pdf.out.size());
    // Numbers follow the links; page 1's group comes first.
    EXPECT_TRUE(update.contains("4 3 obj\n<</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Annots [10 0 R] >>"))
        << update.constData();
    // The array from object 9 is copied into the page dictionary, with the old annotation ahead of
    // the new one.
    EXPECT_TRUE(update.contains("3 0 obj\n<</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 11 0 R] >>"));
    // The space is escaped for the address and the parentheses for the PDF string around it. The
    // rectangle is the top left quarter of a page turned by 90 degrees.
    EXPECT_TRUE(update.contains("10 0 obj\n<</Type/Annot/Subtype/Link/Rect[0 0 306 396]/Border[0 0 0]/F 4/A<</S/URI/URI("
                                "https://example.com/a%20\\(b\\))>>>>"));
    // The dropped link uses up no number, so the third link gets 11. Its target is named by the
    // page's object number and generation, 4 3 R, and not by its index.
    EXPECT_TRUE(update.contains("11 0 obj\n<</Type/Annot/Subtype/Link/Rect[0 396 306 792]/Border[0 0 0]/F 4/A<</S/GoTo/D[4 3 "
                                "R/Fit]>>>>"));
    EXPECT_LT(update.indexOf("4 3 obj"), update.indexOf("3 0 obj"));
    // The rewritten page keeps generation 3 in the new table; otherwise references to 4 3 R would
    // no longer match.
    EXPECT_TRUE(update.contains(" 00003 n \n"));
    // /Size is one more than the highest number in use, here 11 + 1.
    EXPECT_TRUE(update.contains("trailer\n<</Size 12/Root 1 0 R/Prev "));
    EXPECT_TRUE(update.contains("/ID [<aa> <bb>]>>"));
    EXPECT_FALSE(update.contains("/Info")); // written inline in the input: dropped

    const auto onFirst = annotsOf(3);
    ASSERT_EQ(onFirst.size(), 2u);
    EXPECT_EQ(onFirst[1].find("Subtype")->tok()->text, "/Link");
}

TEST_F(PdfLinkWriterTest, AFileWithCrossReferenceStreamsGetsAStreamSection)
{
    PdfSyntax pdf;
    pdf.add(1, kLinkCatalog);
    // Page 0 lives inside an object stream, so the writer has to read it from there and write it
    // out again as a plain object.
    pdf.addObjectStream(5, {{2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"}, {3, "<</Type/Page/MediaBox[0 0 612 792]>>"}});
    pdf.xrefStream(6, "/Root 1 0 R/Info 1 0 R");
    ASSERT_FALSE(add(pdf.out, {uriLink(0, 0, 0, 1, 1)}).failure);
    const QByteArray update = readAll(output()).mid(pdf.out.size());
    // The annotation takes number 7 and the new section itself 8. /Index therefore lists one entry
    // from 3 and two from 7.
    EXPECT_TRUE(update.contains("8 0 obj\n<</Type/XRef/Size 9/W[1 4 2]/Index[3 1 7 2]/Root 1 0 R/Prev "));
    // An /Info given as a reference is carried over. Three entries of 1 + 4 + 2 bytes make the
    // length 21.
    EXPECT_TRUE(update.contains("/Info 1 0 R/Length 21>>"));
    ASSERT_EQ(annotsOf(3).size(), 1u);

    // A hybrid file (table with /XRefStm) gets a table.
    PdfSyntax hybrid;
    hybrid.add(1, kLinkCatalog);
    hybrid.add(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    hybrid.add(3, "<</Type/Page/MediaBox[0 0 612 792]>>");
    const qint64 stream = hybrid.xrefStream(4, "/Root 1 0 R", false, true, false);
    hybrid.free(4);
    // /XRefStm needs the stream's offset, so the stream has to be written before the table.
    hybrid.table("/Size 5/Root 1 0 R/XRefStm " + QByteArray::number(stream));
    ASSERT_FALSE(add(hybrid.out, {uriLink(0, 0, 0, 1, 1)}).failure);
    EXPECT_TRUE(readAll(output()).mid(hybrid.out.size()).contains("\nxref\n"));
}

TEST_F(PdfLinkWriterTest, FailuresLeaveNoOutput)
{
    struct Case {
        const char* name;
        QByteArray file;
        PdfLinkFailure failure;
    } cases[] = {
        {"annotation reference to a free object",
         twoPages("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[8 0 R]>>"), PdfLinkFailure::unreadable},
        {"rotation of 45 degrees", twoPages("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 45>>"),
         PdfLinkFailure::unsupported},
        {"annots not an array", twoPages("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots 5>>"),
         PdfLinkFailure::unsupported},
        {"encrypted", twoPages(), PdfLinkFailure::encrypted},
        {"not a PDF", QByteArray(4000, 'x'), PdfLinkFailure::unreadable},
    };
    // The index ties this line to the order of the cases above: a case inserted before "encrypted"
    // must move it too.
    cases[3].file = twoPages().replace("/Root 1 0 R>>", "/Root 1 0 R/Encrypt<</Filter/Standard>>>>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second link is on the sound page, which shows that one bad page refuses the whole
        // request and that no partial output is written.
        const PdfLinkResult result = add(c.file, {uriLink(0, 0, 0, 1, 1), uriLink(1, 0, 0, 1, 1)});
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.skipped, 0);
        EXPECT_FALSE(QFileInfo::exists(output()));
    }
}

} // namespace
} // namespace orvel
