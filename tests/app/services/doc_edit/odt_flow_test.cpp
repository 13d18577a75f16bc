/*
 * Checks the ODT editor by building small packages in memory, reading them with odtParagraphs,
 * changing some paragraphs and comparing what odtSave writes with exact XML. The same list that
 * odtParagraphs returns goes back into odtSave together with the source bytes, so a paragraph
 * passed unchanged, left out or newly made tells the saver what to keep, delete or insert.
 * Expected strings are compared byte for byte, which pins markup that a plain reread would not
 * notice. Nothing touches the disk, and each test builds its own source.
 */
#include "services/doc_edit/odt_flow.h"

#include "app/services/office/office_fixture.h"
#include "edit_test_support.h"

namespace orvel {
namespace {

using testing::editCodeOf;
using testing::makeZip;
using testing::textChange;
using testing::with;
using testing::zipEntries;
using testing::zipPart;

// Heading_20_1 is defined here, but Title and Heading_20_2 are not. KindsMapToNamedStyles relies
// on that gap to see missing styles added, and to see these bytes kept when only Heading_20_1 is
// needed.
const QByteArray stylesXml = "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                             "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                             "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"><office:styles>"
                             "<style:style style:name=\"Standard\" style:family=\"paragraph\"/>"
                             "<style:style style:name=\"Text_20_body\" style:display-name=\"Text body\" style:family=\"paragraph\" "
                             "style:parent-style-name=\"Standard\"/>"
                             "<style:style style:name=\"Heading_20_1\" style:display-name=\"Heading 1\" style:family=\"paragraph\">"
                             "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
                             "</office:styles></office:document-styles>";

// P1 gets its alignment itself and the rest from Text_20_body, so a style derived from it must
// carry over both the property and the parent. PR pairs "right" with right-to-left writing, where
// that side is the start of the line.
const QByteArray autoStyles = "<style:style style:name=\"P1\" style:family=\"paragraph\" style:parent-style-name=\"Text_20_body\">"
                              "<style:paragraph-properties fo:text-align=\"end\"/></style:style>"
                              "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>"
                              "<style:style style:name=\"PR\" style:family=\"paragraph\"><style:paragraph-properties "
                              "fo:text-align=\"right\" style:writing-mode=\"rl-tb\"/></style:style>";

// The mimetype entry is deliberately not first here, so a saved package that begins with it shows
// that the saver put it there rather than kept the source order. Passing empty styles leaves out
// styles.xml altogether.
QByteArray odt(const QByteArray& text, const QByteArray& styles = stylesXml)
{
    testing::ZipParts parts{{QStringLiteral("META-INF/manifest.xml"), "<manifest:manifest/>"},
                            {QStringLiteral("content.xml"), testing::odfContent("<office:text>" + text + "</office:text>", autoStyles)},
                            {QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"}};
    if (!styles.isEmpty()) {
        parts.append({QStringLiteral("styles.xml"), styles});
    }
    return makeZip(parts);
}

// Cuts out what lies between the office:text tags; 13 is the length of the opening tag. The tag
// must be written without attributes, and an empty body in the short form "<office:text/>" would
// not be found.
std::string textOf(const QByteArray& package)
{
    const QByteArray content = zipPart(package, QStringLiteral("content.xml"));
    const qsizetype from = content.indexOf("<office:text>") + 13;
    return content.mid(from, content.indexOf("</office:text>") - from).toStdString();
}

// Works like textOf for the automatic styles, with 25 as the length of the opening tag. New styles
// are looked up here because direct formatting belongs in content.xml, not styles.xml.
std::string autoStylesOf(const QByteArray& package)
{
    const QByteArray content = zipPart(package, QStringLiteral("content.xml"));
    const qsizetype from = content.indexOf("<office:automatic-styles>") + 25;
    return content.mid(from, content.indexOf("</office:automatic-styles>") - from).toStdString();
}

// One source covers many constructs, and the indexes below follow document order. The covered cell
// and the tracked change must yield no paragraph: if either did, the count would pass 12 and the
// later indexes would shift.
TEST(OdtFlow, ReadsTextStylesAndLocks)
{
    const QByteArray source = odt(
        "<text:p text:style-name=\"P1\">\n  Hello <text:span text:style-name=\"T1\">world</text:span></text:p>"
        "<text:p>a<text:s text:c=\"3\"/>b<text:s/>c<text:s text:c=\"0\"/>d<text:tab/>e<text:line-break/>f   \n g</text:p>"
        "<text:h text:outline-level=\"2\">Two</text:h><text:h text:outline-level=\"3\">Three</text:h>"
        "<text:p text:style-name=\"PR\">rtl</text:p>"
        "<text:list><text:list-item><text:p>item</text:p></text:list-item></text:list>"
        "<table:table><table:table-row><table:table-cell><text:p>cell</text:p></table:table-cell>"
        "<table:covered-table-cell><text:p>covered</text:p></table:covered-table-cell></table:table-row></table:table>"
        "<text:tracked-changes><text:p>hidden</text:p></text:tracked-changes>"
        "<text:p>page <text:page-number>3</text:page-number></text:p>"
        "<text:p>x<draw:frame/></text:p><text:p><office:annotation/>noted</text:p>"
        "<text:table-of-content><text:index-body><text:p>toc</text:p></text:index-body></text:table-of-content>"
        "<text:p text:style-name=\"Heading_20_1\">h1</text:p>");
    const auto p = odtParagraphs(source);
    ASSERT_EQ(p.size(), 12);
    // The line break and indent after the opening tag are layout white space and vanish, while the
    // space before the span stays.
    EXPECT_EQ(p[0].text, QStringLiteral("Hello world"));
    // Bold has three states: "Hello " is plain and "world" is bold, so the paragraph as a whole
    // has no single value.
    EXPECT_EQ(p[0].bold, std::nullopt);
    EXPECT_EQ(p[0].align, ParaAlign::end);
    // A count of 3 gives three spaces, a missing count gives one and a count of 0 gives none,
    // hence "b cd". The line break reads as U+000B, since "\n" is kept for paragraph splits, and
    // "f   \n g" collapses to "f g".
    EXPECT_EQ(p[1].text, QStringLiteral("a   b cd\te\u000bf g"));
    EXPECT_EQ(p[2].style, ParaStyle::heading2);
    // Outline level 3 has no kind of its own in this mapping and falls back to body.
    EXPECT_EQ(p[3].style, ParaStyle::body);
    EXPECT_TRUE(p[4].rtl);
    EXPECT_EQ(p[4].align, ParaAlign::start); // right in a right-to-left paragraph
    EXPECT_EQ(p[5].text, QStringLiteral("item"));
    EXPECT_TRUE(p[6].inTable);
    // The field's stored result still appears in the text, as "page 3", although the lock marks
    // the paragraph.
    EXPECT_EQ(p[7].lock, ParaLock::field);
    EXPECT_EQ(p[7].text, QStringLiteral("page 3"));
    EXPECT_EQ(p[8].lock, ParaLock::drawing);
    EXPECT_EQ(p[9].lock, ParaLock::revision);
    // A paragraph inside a table of contents gets the same lock as one holding a page number.
    EXPECT_EQ(p[10].lock, ParaLock::field);
    EXPECT_EQ(p[11].style, ParaStyle::heading1);
    // The bold comes from the named style in styles.xml, so the reader must resolve both parts,
    // not just content.xml.
    EXPECT_EQ(p[11].bold, true);
}

// Each failure must carry its own code, and the two corrupt cases are told apart only by the
// detail text.
TEST(OdtFlow, BadPackagesAreCoded)
{
    // content.xml is not even XML here, so getting encrypted rather than corrupt shows that the
    // manifest is looked at before the content is parsed.
    EXPECT_EQ(editCodeOf([] {
                  odtParagraphs(makeZip({{QStringLiteral("META-INF/manifest.xml"), "<m><encryption-data/></m>"},
                                         {QStringLiteral("content.xml"), "broken"}}));
              }),
              DocEditCode::encrypted);
    QString detail;
    EXPECT_EQ(editCodeOf([] { odtParagraphs(makeZip({{QStringLiteral("mimetype"), "x"}})); }, &detail), DocEditCode::corrupt);
    EXPECT_EQ(detail, QStringLiteral("no content.xml"));
    EXPECT_EQ(editCodeOf([] { odtParagraphs(makeZip({{QStringLiteral("content.xml"), "<a><body/></a>"}})); }, &detail),
              DocEditCode::corrupt);
    EXPECT_EQ(detail, QStringLiteral("no office:text"));
}

// "brave " goes in at offset 6, exactly between the plain text and the bold span. It must join the
// plain text before it and leave the span's markup alone.
TEST(OdtFlow, TypedTextJoinsTheSegmentItLandsIn)
{
    const QByteArray other = "<text:p text:style-name=\"P1\">keep <text:span text:style-name=\"T1\">this</text:span></text:p>";
    const QByteArray source = odt("<text:p>Hello <text:span text:style-name=\"T1\">world</text:span></text:p>" + other);
    auto p = odtParagraphs(source);
    const QByteArray saved = odtSave(source, {with(p[0], textChange(QStringLiteral("Hello brave world"))), p[1]});
    EXPECT_EQ(textOf(saved), "<text:p>Hello brave <text:span text:style-name=\"T1\">world</text:span></text:p>" + other.toStdString());
    const auto entries = zipEntries(saved);
    // ODF wants mimetype first and uncompressed, so that a file's type can be recognised from its
    // leading bytes.
    EXPECT_EQ(entries.first().name, QStringLiteral("mimetype"));
    EXPECT_EQ(entries.first().method, ZIP_CM_STORE);
    EXPECT_EQ(zipPart(saved, QStringLiteral("styles.xml")), stylesXml);
    EXPECT_EQ(zipPart(saved, QStringLiteral("META-INF/manifest.xml")), QByteArray("<manifest:manifest/>"));
}

// XML white space collapses on reading, so a leading space, and every space after the first in a
// run, needs a text:s element. Three spaces become one literal space plus a count of 2.
TEST(OdtFlow, SpacesTabsAndSplits)
{
    const QByteArray source = odt("<text:p/><text:p text:style-name=\"P1\" xml:id=\"p7\">ab<text:span text:style-name=\"T1\">cd</text:span></text:p>");
    auto p = odtParagraphs(source);
    // The "\n" falls inside the bold span of "abcd", so the span is closed after "c" and opened
    // again around "d". Both halves keep style P1, but xml:id stays with the first alone because
    // an id must be unique in a document.
    const QByteArray saved = odtSave(source, {with(p[0], textChange(QStringLiteral(" a   b\tc\u000bd"))),
                                              with(p[1], textChange(QStringLiteral("abc\nd")))});
    EXPECT_EQ(textOf(saved), "<text:p><text:s/>a <text:s text:c=\"2\"/>b<text:tab/>c<text:line-break/>d</text:p>"
                             "<text:p text:style-name=\"P1\" xml:id=\"p7\">ab<text:span text:style-name=\"T1\">c</text:span></text:p>"
                             "<text:p text:style-name=\"P1\"><text:span text:style-name=\"T1\">d</text:span></text:p>");
}

// The second paragraph also uses P1 and T1, so bold cannot be written into those styles without
// changing it too. New styles are derived instead, and paragraphs and spans draw on one counter:
// P1, T2, P3, P4.
TEST(OdtFlow, FormattingDerivesNewAutomaticStyles)
{
    const QByteArray source = odt("<text:p text:style-name=\"P1\">x<text:span text:style-name=\"T1\">y</text:span></text:p>"
                                  "<text:p text:style-name=\"P1\"><text:span text:style-name=\"T1\">other</text:span></text:p>"
                                  "<text:p>plain</text:p><text:p text:style-name=\"Text_20_body\">named</text:p>");
    auto p = odtParagraphs(source);
    ParagraphChanges bold;
    bold.bold = true;
    const QByteArray saved = odtSave(source, {with(p[0], bold), p[1], with(p[2], bold), with(p[3], bold)});
    EXPECT_EQ(textOf(saved), "<text:p text:style-name=\"OrvelP1\">x<text:span text:style-name=\"OrvelT2\">y</text:span></text:p>"
                             "<text:p text:style-name=\"P1\"><text:span text:style-name=\"T1\">other</text:span></text:p>"
                             "<text:p text:style-name=\"OrvelP3\">plain</text:p><text:p text:style-name=\"OrvelP4\">named</text:p>");
    const std::string styles = autoStylesOf(saved);
    EXPECT_NE(styles.find("<style:style style:name=\"OrvelP1\" style:family=\"paragraph\" style:parent-style-name=\"Text_20_body\">"
                          "<style:paragraph-properties fo:text-align=\"end\"/><style:text-properties fo:font-weight=\"bold\"/></style:style>"),
              std::string::npos)
        << styles;
    EXPECT_NE(styles.find("<style:style style:name=\"OrvelT2\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>"),
              std::string::npos);
    // The source paragraph named no style, so the new one has no parent.
    EXPECT_NE(styles.find("<style:style style:name=\"OrvelP3\" style:family=\"paragraph\"><style:text-properties fo:font-weight=\"bold\"/></style:style>"),
              std::string::npos);
    // A named style is not copied but becomes the parent, so later changes to it still reach the
    // paragraph.
    EXPECT_NE(styles.find("<style:style style:name=\"OrvelP4\" style:family=\"paragraph\" style:parent-style-name=\"Text_20_body\">"
                          "<style:text-properties fo:font-weight=\"bold\"/></style:style>"),
              std::string::npos);
    EXPECT_EQ(odtParagraphs(saved)[0].bold, true);
}

// Changing the kind changes the element as well: headings are text:h with an outline level, while
// a title is a plain text:p and loses the level that "b" had.
TEST(OdtFlow, KindsMapToNamedStyles)
{
    const QByteArray source = odt("<text:p text:style-name=\"Text_20_body\">a</text:p><text:h text:outline-level=\"1\">b</text:h>"
                                  "<text:p text:style-name=\"Text_20_body\">c</text:p>");
    auto p = odtParagraphs(source);
    ParagraphChanges h1;
    h1.style = ParaStyle::heading1;
    ParagraphChanges title;
    title.style = ParaStyle::title;
    ParagraphChanges h2;
    h2.style = ParaStyle::heading2;
    const QByteArray saved = odtSave(source, {with(p[0], h1), with(p[1], title), with(p[2], h2)});
    EXPECT_EQ(textOf(saved), "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">a</text:h>"
                             "<text:p text:style-name=\"Title\">b</text:p>"
                             "<text:h text:style-name=\"Heading_20_2\" text:outline-level=\"2\">c</text:h>");
    const QByteArray styles = zipPart(saved, QStringLiteral("styles.xml"));
    EXPECT_TRUE(styles.contains("<style:style style:name=\"Title\" style:display-name=\"Title\" style:family=\"paragraph\" "
                                "style:class=\"chapter\"><style:paragraph-properties fo:text-align=\"center\" "
                                "fo:margin-bottom=\"0.212cm\"/><style:text-properties fo:font-size=\"28pt\" "
                                "fo:font-weight=\"bold\"/></style:style>"));
    EXPECT_TRUE(styles.contains("style:name=\"Heading_20_2\""));
    const auto reread = odtParagraphs(saved);
    EXPECT_EQ(reread[0].style, ParaStyle::heading1);
    EXPECT_EQ(reread[1].style, ParaStyle::title);
    EXPECT_EQ(reread[2].style, ParaStyle::heading2);

    // Only an existing heading style: styles.xml keeps its bytes.
    const QByteArray once = odtSave(source, {with(p[0], h1), p[1], p[2]});
    EXPECT_EQ(zipPart(once, QStringLiteral("styles.xml")), stylesXml);
}

// Source indexes are 0 Head, 1 only, 2 item, 3 c1, 4 sec and 5 end. Leaving out 1 and 4 deletes
// them: the list emptied by this disappears, whereas the section stays as an empty element.
TEST(OdtFlow, RemovingAndAddingParagraphs)
{
    const QByteArray source = odt("<text:h text:style-name=\"Heading_20_1\">Head</text:h>"
                                  "<text:list><text:list-item><text:p>only</text:p></text:list-item></text:list>"
                                  "<text:list><text:list-item><text:p text:style-name=\"P1\">item</text:p></text:list-item></text:list>"
                                  "<table:table><table:table-row><table:table-cell><text:p>c1</text:p></table:table-cell>"
                                  "</table:table-row></table:table><text:section><text:p>sec</text:p></text:section><text:p>end</text:p>");
    auto p = odtParagraphs(source);
    const auto added = [](const char* text) {
        EditableParagraph n = EditableParagraph::blank();
        n.text = QString::fromLatin1(text);
        return n;
    };
    // Blank paragraphs have no source element and take their place from the neighbour before them.
    // After a list item or a cell they go behind the whole list or table, not inside it, and after
    // a heading they are plain body text.
    const QByteArray saved = odtSave(source, {added("top"), p[0], added("afterHead"), p[2], added("afterList"), p[3],
                                              added("afterTable"), p[5]});
    EXPECT_EQ(textOf(saved),
              "<text:p>top</text:p><text:h text:style-name=\"Heading_20_1\">Head</text:h><text:p>afterHead</text:p>"
              "<text:list><text:list-item><text:p text:style-name=\"P1\">item</text:p></text:list-item></text:list>"
              "<text:p>afterList</text:p>" // a list paragraph's style is not taken
              "<table:table><table:table-row><table:table-cell><text:p>c1</text:p></table:table-cell>"
              "</table:table-row></table:table><text:p>afterTable</text:p><text:section/><text:p>end</text:p>");
}

} // namespace
} // namespace orvel
