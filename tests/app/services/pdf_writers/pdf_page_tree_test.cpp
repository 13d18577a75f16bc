/*
 * Checks PdfPageTree::inlineKids, which copies a PDF and appends an update where a page tree node
 * held its /Kids array by reference, so that the node now holds the array itself. True means that
 * the target was written; false means that there was nothing to mend or the file could not be
 * read, and then no target may exist. The tests build files from numbered object bodies, sometimes
 * append further sections by hand, and compare the bytes after the original's length. Two of them
 * also ask the engine how many pages it sees in the result.
 */
#include "services/pdf_writers/pdf_page_tree.h"

#include "support/image_pdf_fixture.h"
#include "support/pdf_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace orvel {
namespace {

// A classic PDF 1.4 from numbered object bodies.
QByteArray pdfOf(const std::map<int, QByteArray>& objects, int root = 1, const QByteArray& extraTrailer = {})
{
    return testing::pdfFromNumberedObjects(objects, root, extraTrailer, QByteArrayLiteral("%PDF-1.4\n"));
}

const QByteArray pageA = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>";
const QByteArray pageB = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>";

class PdfPageTreeTest : public testing::TempDirTest {
protected:
    // Each call overwrites the same in.pdf, so a source from an earlier call does not survive the
    // next one.
    QString write(const QByteArray& bytes)
    {
        const QString file = path("in.pdf");
        testing::writeFileBytes(file, bytes);
        return file;
    }
};

TEST_F(PdfPageTreeTest, IndirectKidsAreWrittenInlineAsAnIncrementalUpdate)
{
    const QByteArray original = pdfOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                       {2, "<< /Type /Pages /Kids 5 0 R /Count 2 >>"},
                                       {3, pageA},
                                       {4, pageB},
                                       {5, "[3 0 R 4 0 R]"}});
    const QString source = write(original);
    const QString target = path("out/fixed.pdf");
    ASSERT_TRUE(PdfPageTree::inlineKids(source, target));
    // The source must stay as it was; the update goes only into the copy.
    EXPECT_EQ(testing::readFileBytes(source), original);

    const QByteArray fixed = testing::readFileBytes(target);
    ASSERT_TRUE(fixed.startsWith(original));
    const QByteArray update = fixed.mid(original.size());
    // The newline in front keeps the search from matching the end of "startxref"; adding 1 steps
    // over it to the x.
    const qsizetype oldXref = original.lastIndexOf("\nxref\n") + 1;
    // The update opens with a newline, so the object starts one byte after the original's end.
    const qint64 nodeAt = original.size() + 1;
    // The table follows straight after "endobj", so its offset is the node's offset plus the
    // length of the node's text.
    const qint64 xrefAt = nodeAt + QByteArray("2 0 obj\n\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\n\nendobj\n").size();
    // The update is compared in full. The one rewritten object gets its own section "2 1" with a
    // ten-digit offset, and /Size stays 6 because no object is added. /Prev names the original
    // table, through which the other objects are still found.
    EXPECT_EQ(update, "\n2 0 obj\n\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>\n\nendobj\nxref\n2 1\n"
                          + QByteArray::number(nodeAt).rightJustified(10, '0') + " 00000 n \ntrailer\n<< /Size 6 /Root 1 0 R /Prev "
                          + QByteArray::number(oldXref) + " >>\nstartxref\n" + QByteArray::number(xrefAt)
                          + "\n%%EOF\n");
    const auto view = testing::engineView(target);
    EXPECT_EQ(view.pageCount, 2);
}

TEST_F(PdfPageTreeTest, FilesItCannotOrNeedNotMendGiveFalse)
{
    // The encrypted file would otherwise be mendable, and its object 9 does not exist, so the mere
    // presence of /Encrypt has to be enough. In the last two files startxref is 9 because the
    // header line is 9 bytes long. That offset leads exactly to the section to be refused: a
    // cross-reference stream, or a table with "abc" for an offset.
    const std::pair<const char*, QByteArray> cases[] = {
        {"inline kids", pdfOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                               {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                               {3, pageA}})},
        {"encrypted", pdfOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                             {2, "<< /Type /Pages /Kids 4 0 R /Count 1 >>"},
                             {3, pageA},
                             {4, "[3 0 R]"}},
                            1, " /Encrypt 9 0 R")},
        {"kids not an array", pdfOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                     {2, "<< /Type /Pages /Kids 4 0 R /Count 1 >>"},
                                     {3, pageA},
                                     {4, "<< /Not /AnArray >>"}})},
        {"kids object missing", pdfOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                       {2, "<< /Type /Pages /Kids 7 0 R /Count 1 >>"},
                                       {3, pageA}})},
        {"no startxref", "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n"},
        {"xref stream", "%PDF-1.5\n1 0 obj\n<< /Type /XRef >>\nstream\nendstream\nendobj\nstartxref\n9\n%%EOF\n"},
        {"bad table", "%PDF-1.4\nxref\n0 2\n0000000000 65535 f \nabc 00000 n \ntrailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n9\n%%EOF\n"},
    };
    for (const auto& [name, bytes] : cases) {
        const QString source = write(bytes);
        // Each case has a target of its own, so the check for a missing file cannot be upset by
        // another case.
        const QString target = path(QStringLiteral("t-%1.pdf").arg(QString::fromLatin1(name)));
        EXPECT_FALSE(PdfPageTree::inlineKids(source, target)) << name;
        EXPECT_FALSE(QFileInfo::exists(target)) << name;
    }
    // A source that does not exist gives false as well.
    EXPECT_FALSE(PdfPageTree::inlineKids(path("missing.pdf"), path("t.pdf")));
}

TEST_F(PdfPageTreeTest, WalksNestedNodesOnceAndOnlyWhereCountsDisagree)
{
    // Root /Count 3 with two kid nodes: descended. Node 6 refers to itself and
    // has an indirect array; node 7 has /Count equal to its kids, so its kid
    // node 9 (with an indirect array) is never visited.
    const QByteArray original = pdfOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                       {2, "<< /Type /Pages /Kids [6 0 R 7 0 R] /Count 3 >>"},
                                       {3, pageA},
                                       {4, pageB},
                                       {5, pageA},
                                       {6, "<< /Type /Pages /Kids 8 0 R /Count 2 >>"},
                                       {7, "<< /Type /Pages /Kids [9 0 R] /Count 1 >>"},
                                       {8, "[6 0 R 3 0 R 4 0 R]"},
                                       {9, "<< /Type /Pages /Kids 10 0 R /Count 1 >>"},
                                       {10, "[5 0 R]"}});
    const QString source = write(original);
    const QString target = path("fixed.pdf");
    ASSERT_TRUE(PdfPageTree::inlineKids(source, target));
    const QByteArray update = testing::readFileBytes(target).mid(original.size());
    // The space in the pattern leaves out "endobj", so this counts object headers. One header
    // means that node 6 was rewritten once, although it lists itself as a kid.
    EXPECT_EQ(update.count(" obj\n"), 1);
    // The array is copied as it stands, with the reference to node 6 itself still in it.
    EXPECT_TRUE(update.contains("6 0 obj\n\n<< /Type /Pages /Kids [6 0 R 3 0 R 4 0 R] /Count 2 >>"));
    EXPECT_TRUE(update.contains("xref\n6 1\n"));
}

// The table and the kids are read word by word, whatever blanks part them:
// tabs and bare returns in the table, references split over lines, and a
// stray number before one ("1 6 0 R" names 6).
TEST_F(PdfPageTreeTest, OtherBlanksInTheTableAndTheKidsReadTheSame)
{
    // The root has /Count 3 but two kids, so the walk goes down into nodes 6 and 7. Both hold
    // their arrays by reference, and both must be found through the odd spacing.
    QByteArray original = pdfOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                 {2, "<< /Type /Pages /Kids [ 1 6\t0\r\nR 7 0  R] /Count 3 >>"},
                                 {3, pageA},
                                 {4, pageB},
                                 {5, pageA},
                                 {6, "<< /Type /Pages /Kids 8 0 R /Count 2 >>"},
                                 {7, "<< /Type /Pages /Kids 9 0 R /Count 1 >>"},
                                 {8, "[3 0 R 4 0 R]"},
                                 {9, "[5\n0\nR]"}});
    const qsizetype table = original.lastIndexOf("\nxref\n") + 1;
    // Only the part from the table on is changed, so the object offsets stay right. An entry's new
    // ending is 10 bytes like the old one. The header line grows by two bytes, which does no harm
    // because startxref points at the "xref" before it.
    original = original.left(table)
        + original.mid(table).replace(" 00000 n \n", "\t00000\tn\r\n").replace("xref\n0 10\n", "xref\n0  10\r\n");
    const QString source = write(original);
    const QString target = path("fixed.pdf");
    ASSERT_TRUE(PdfPageTree::inlineKids(source, target));
    const QByteArray update = testing::readFileBytes(target).mid(original.size());
    EXPECT_TRUE(update.contains("6 0 obj\n\n<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")) << update.toStdString();
    // The array's own line breaks are kept in the copy; the text is not written anew.
    EXPECT_TRUE(update.contains("7 0 obj\n\n<< /Type /Pages /Kids [5\n0\nR] /Count 1 >>")) << update.toStdString();
}

TEST_F(PdfPageTreeTest, NewestSectionWinsAndFreedObjectsHideOlderOnes)
{
    // An earlier update already rewrote the node (object 2) inline with a
    // wrong count; a newer section frees object 4 (so it reads as missing).
    QByteArray bytes = pdfOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                              {2, "<< /Type /Pages /Kids 5 0 R /Count 2 >>"},
                              {3, pageA},
                              {4, pageB},
                              {5, "[3 0 R 4 0 R]"}});
    const qsizetype firstXref = bytes.lastIndexOf("\nxref\n") + 1;
    const qint64 nodeAt = bytes.size();
    // This newer node points at the array in object 6 and not at the one in 5, so the array that
    // ends up in the result shows which version was read.
    bytes += "2 0 obj\n<< /Type /Pages /Kids 6 0 R /Count 1 >>\nendobj\n";
    const qint64 arrayAt = bytes.size();
    bytes += "6 0 obj\n[3 0 R]\nendobj\n";
    const qint64 xref = bytes.size();
    // Numbers 2, 4 and 6 are not consecutive, so each needs its own subsection of one entry. The
    // entry for 4 is marked f, which hides the page that the older table still lists.
    bytes += "xref\n2 1\n" + QByteArray::number(nodeAt).rightJustified(10, '0') + " 00000 n \n4 1\n0000000000 00001 f \n6 1\n"
             + QByteArray::number(arrayAt).rightJustified(10, '0') + " 00000 n \ntrailer\n<< /Size 7 /Root 1 0 R /Prev "
             + QByteArray::number(firstXref) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    const QString source = write(bytes);
    const QString target = path("fixed.pdf");
    ASSERT_TRUE(PdfPageTree::inlineKids(source, target));
    const QByteArray update = testing::readFileBytes(target).mid(bytes.size());
    EXPECT_TRUE(update.contains("<< /Type /Pages /Kids [3 0 R] /Count 1 >>"));
    // /Prev has to name the newest section, not the first one. Otherwise the update would skip the
    // section in between and bring the old state back.
    EXPECT_TRUE(update.contains("/Size 7 /Root 1 0 R /Prev " + QByteArray::number(xref) + " >>"));
    EXPECT_EQ(testing::engineView(target).pageCount, 1);

    // A newer section that frees the array the node points to: nothing to copy.
    QByteArray freed = pdfOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                              {2, "<< /Type /Pages /Kids 5 0 R /Count 2 >>"},
                              {3, pageA},
                              {4, pageB},
                              {5, "[3 0 R 4 0 R]"}});
    const qsizetype oldXref = freed.lastIndexOf("\nxref\n") + 1;
    const qint64 newXref = freed.size();
    // The node still says 5 0 R and the older table still has an offset for it. The free entry is
    // newer and must win, so the reader may not fall back on the old array.
    freed += "xref\n5 1\n0000000000 00001 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev " + QByteArray::number(oldXref)
             + " >>\nstartxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    EXPECT_FALSE(PdfPageTree::inlineKids(write(freed), path("freed.pdf")));
}

TEST_F(PdfPageTreeTest, TruncatedObjectIsUnreadable)
{
    QByteArray bytes = pdfOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                              {2, "<< /Type /Pages /Kids 3 0 R /Count 1 >>"},
                              {3, "[4 0 R]"},
                              {4, pageA}});
    // Cut the array object's "endobj" so its body never ends.
    const qsizetype at = bytes.indexOf("3 0 obj\n");
    // The search starts at object 3's header, so the endings of objects 1 and 2 are left alone.
    const qsizetype end = bytes.indexOf("endobj", at);
    // The replacement is six bytes like "endobj", so the offsets in the table stay valid and the
    // missing ending is the only fault.
    bytes.replace(end, 6, "xxxxxx");
    const qsizetype page = bytes.indexOf("4 0 obj\n");
    // The page comes after the array in the file. Its ending has to go too, or a search from
    // object 3 would run on and take the page's "endobj" for the array's.
    bytes.replace(bytes.indexOf("endobj", page), 6, "zzzzzz");
    EXPECT_FALSE(PdfPageTree::inlineKids(write(bytes), path("fixed.pdf")));
}

} // namespace
} // namespace orvel
