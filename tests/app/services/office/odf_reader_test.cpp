/*
 * Feeds small OpenDocument packages, written as XML fragments and zipped in memory, to the text,
 * slide and sheet readers and checks the blocks, slides and cells that come out. odp and ods wrap
 * a fragment in the body element their reader looks for, and problemOf turns a refusal into its
 * problem code. Limits show up in two ways: some shorten the result, others reject the whole file.
 * The last test goes through files on disk and the loaders that pick a reader.
 */
#include "office_fixture.h"
#include "core/file_system_error.h"
#include "services/office/odf_reader.h"
#include "services/office/office_loaders.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel {
namespace {

using namespace orvel::testing;

// The reference points into the document, which must outlive it; std::get throws if the block is
// not a paragraph.
const FlowParagraph& para(const FlowDocument& document, int i) { return std::get<FlowParagraph>(document.blocks.at(i)); }

TEST(OdtReader, HeadingsStylesAndBlankParagraphs)
{
    // Child sets nothing itself and takes bold and 14pt from Base; Plain overrides the weight and
    // adds alignment and direction.
    const QByteArray styles =
        "<style:style style:name=\"Base\"><style:text-properties fo:font-weight=\"700\" fo:font-size=\"14pt\"/></style:style>"
        "<style:style style:name=\"Child\" style:parent-style-name=\"Base\"/>"
        "<style:style style:name=\"Plain\" style:parent-style-name=\"Base\"><style:text-properties fo:font-weight=\"normal\"/>"
        "<style:paragraph-properties fo:text-align=\"center\" style:writing-mode=\"rl-tb\"/></style:style>";
    const FlowDocument document = parseOdt(odt(
        "<text:p/><text:h text:outline-level=\"9\">Deep</text:h><text:h text:outline-level=\"x\">One</text:h>"
        "<text:p text:style-name=\"Title\">T</text:p><text:p text:style-name=\"Subtitle\">S</text:p>"
        "<text:p text:style-name=\"Child\">  bold  <text:span text:style-name=\"Plain\">thin</text:span></text:p>"
        "<text:p/><text:p> </text:p><text:p/>"
        "<text:p text:style-name=\"Plain\">a<text:s text:c=\"500\"/>b<text:tab/>c<text:line-break/>d<text:note>n</text:note></text:p>"
        "<text:p/>",
        styles));
    // Blank paragraphs at the start and the end vanish, which leaves seven blocks: four headings,
    // the Child paragraph, one blank and the Plain paragraph.
    ASSERT_EQ(document.blocks.size(), 7);
    // Level 9 is held to 6, and the unreadable level x falls back to 1.
    EXPECT_EQ(para(document, 0).heading, 6);
    EXPECT_EQ(para(document, 1).heading, 1);
    // The style names Title and Subtitle alone give levels 1 and 2; the styles passed in do not
    // define them.
    EXPECT_EQ(para(document, 2).heading, 1);
    EXPECT_EQ(para(document, 3).heading, 2);
    const auto& styled = para(document, 4);
    ASSERT_EQ(styled.spans.size(), 2);
    // White space follows the XML rule of the format: the leading blanks go and the two after the
    // word shrink to one.
    EXPECT_EQ(styled.spans[0].text, "bold ");
    EXPECT_TRUE(styled.spans[0].bold);
    EXPECT_EQ(styled.spans[0].size, 14.0);
    EXPECT_FALSE(styled.spans[1].bold);
    EXPECT_TRUE(para(document, 5).isEmpty()); // three blank paragraphs collapse into one
    const auto& spaced = para(document, 6);
    // The repeat of 500 spaces is held to 200, tab and line break become characters, and the
    // note's text is left out.
    EXPECT_EQ(spaced.plainText(), "a" + QString(200, ' ') + "b\tc\nd");
    EXPECT_TRUE(spaced.centered);
    EXPECT_EQ(spaced.rightToLeft, true);
    EXPECT_FALSE(document.truncated);
}

TEST(OdtReader, ListsNumberAndBullet)
{
    // Level 1 is numbered and level 2 bulleted; level 3 is left undefined for the fallback checked
    // at the end.
    const QByteArray styles =
        "<text:list-style style:name=\"N\"><text:list-level-style-number text:level=\"1\"/>"
        "<text:list-level-style-bullet text:level=\"2\"/></text:list-style>";
    const FlowDocument document = parseOdt(odt(
        "<text:list text:style-name=\"N\" text:start-value=\"5\">"
        "<text:list-item><text:p>five</text:p><text:p>more</text:p></text:list-item>"
        "<text:list-header><text:p>six</text:p></text:list-header>"
        "<text:list-item><text:p>seven</text:p><text:list><text:list-item><text:p>inner</text:p>"
        "<text:list><text:list-item><text:p>third</text:p></text:list-item></text:list></text:list-item></text:list>"
        "</text:list-item></text:list>",
        styles));
    ASSERT_EQ(document.blocks.size(), 6);
    EXPECT_EQ(para(document, 0).marker, "5.");
    EXPECT_EQ(para(document, 0).kind, FlowListKind::number);
    // Only the first paragraph of an item carries the marker; a second one has none at all.
    EXPECT_EQ(para(document, 1).marker, std::nullopt);
    EXPECT_EQ(para(document, 2).marker, "6.");
    EXPECT_EQ(para(document, 3).marker, "7.");
    // The inner list names no style and takes N from the list around it, here its second level.
    // The level field counts from zero, so that level is 1.
    EXPECT_EQ(para(document, 4).marker, QString::fromUtf8("–"));
    EXPECT_EQ(para(document, 4).kind, FlowListKind::bullet);
    EXPECT_EQ(para(document, 4).level, 1);
    // No definition for the third level: a bullet is used.
    EXPECT_EQ(para(document, 5).marker, QString::fromUtf8("•"));
}

TEST(OdtReader, ListLabelsFollowTheirStyle)
{
    // Level 1 starts at 3 in small roman numerals, level 2 uses capital letters in brackets, and
    // level 3 has an empty number format. Style L gives no suffix.
    const QByteArray styles =
        "<text:list-style style:name=\"R\">"
        "<text:list-level-style-number text:level=\"1\" style:num-format=\"i\" style:num-suffix=\")\" text:start-value=\"3\"/>"
        "<text:list-level-style-number text:level=\"2\" style:num-format=\"A\" style:num-prefix=\"(\" style:num-suffix=\")\"/>"
        "<text:list-level-style-number text:level=\"3\" style:num-format=\"\"/></text:list-style>"
        "<text:list-style style:name=\"L\"><text:list-level-style-number text:level=\"1\" style:num-format=\"a\"/></text:list-style>";
    const FlowDocument document = parseOdt(odt(
        "<text:list text:style-name=\"R\"><text:list-item><text:p>three</text:p></text:list-item>"
        "<text:list-item><text:p>four</text:p><text:list><text:list-item><text:p>A</text:p></text:list-item>"
        "<text:list-item><text:p>B</text:p><text:list><text:list-item><text:p>bare</text:p></text:list-item></text:list>"
        "</text:list-item></text:list></text:list-item>"
        "<text:list-item text:start-value=\"9\"><text:p>nine</text:p></text:list-item>"
        "<text:list-item><text:p>ten</text:p></text:list-item></text:list>"
        "<text:list text:style-name=\"L\"><text:list-item text:start-value=\"27\"><text:p>aa</text:p></text:list-item></text:list>",
        styles));
    QStringList markers;
    // The dash stands for a missing marker, so it can be told from a marker that is present but
    // empty.
    for (const FlowBlock& block : document.blocks)
        markers << std::get<FlowParagraph>(block).marker.value_or(QStringLiteral("-"));
    // The empty number format yields an empty marker, not a missing one. A start value on an item
    // restarts the count there, so 9 is followed by 10. Letters run past z: 26 is z and 27 is aa,
    // and without a suffix in the style a full stop is added.
    EXPECT_EQ(markers, (QStringList{"iii)", "iv)", "(A)", "(B)", "", "ix)", "x)", "aa."}));
}

// A text box (LibreOffice puts a captioned picture in one) reads after its
// paragraph: the picture and its caption, not only the picture.
TEST(OdtReader, TextBoxesAndCaptionsRead)
{
    // Only the eight signature bytes belong to a PNG and the rest is filler, so the picture can
    // come through only if the reader hands its bytes on without decoding them.
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(100, 'x');
    const FlowDocument document = parseOdt(odt(
        "<text:p>Before<draw:frame><draw:text-box><text:p><draw:frame svg:width=\"1in\"><draw:image xlink:href=\"Pictures/a.png\"/>"
        "</draw:frame>Figure <text:sequence>1</text:sequence>: a dog</text:p></draw:text-box></draw:frame></text:p>"
        "<draw:frame><draw:text-box><text:p>Boxed</text:p></draw:text-box></draw:frame>"
        "<text:p>After</text:p>",
        {}, {{"Pictures/a.png", png}}));
    // Five blocks in reading order: the outer paragraph, the caption from its box, the picture,
    // the box standing directly in the body, and the last paragraph.
    ASSERT_EQ(document.blocks.size(), 5);
    EXPECT_EQ(para(document, 0).plainText(), "Before");
    // The caption comes before its picture because a picture inside a paragraph follows that
    // paragraph's text; the sequence field counts as the text it holds.
    EXPECT_EQ(para(document, 1).plainText(), "Figure 1: a dog");
    EXPECT_EQ(std::get<FlowImage>(document.blocks[2]).bytes, png);
    EXPECT_EQ(para(document, 3).plainText(), "Boxed");
    EXPECT_EQ(para(document, 4).plainText(), "After");
}

TEST(OdtReader, TablesAndImages)
{
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(100, 'x');
    const FlowDocument document = parseOdt(odt(
        "<table:table><table:table-column/><table:table-header-rows><table:table-row>"
        "<table:table-cell table:number-columns-spanned=\"3\"><text:p>wide</text:p></table:table-cell>"
        "<table:covered-table-cell/><table:covered-table-cell/></table:table-row></table:table-header-rows>"
        "<table:table-row><table:table-cell table:number-columns-repeated=\"1000\"><text:p>r</text:p></table:table-cell>"
        "</table:table-row></table:table>"
        "<text:p>pic<draw:frame svg:width=\"1in\"><draw:image xlink:href=\"Pictures/a.png\"/></draw:frame></text:p>"
        "<draw:frame><draw:image xlink:href=\"http://example.invalid/a.png\"/></draw:frame>"
        "<draw:frame><draw:image xlink:href=\"../a.png\"/></draw:frame>"
        "<draw:frame><draw:image xlink:href=\"Pictures/a.svg\"/></draw:frame>"
        "<draw:frame><draw:image xlink:href=\"Pictures/b.png\"/></draw:frame>", // two entries are this part
        {}, {{"Pictures/a.png", png}, {"Pictures/a.svg", "<svg/>"}, {"Pictures/b.png", png}, {"Pictures//b.png", png}}));
    // Table, paragraph and one picture. The web link, the path leaving the package, the SVG and
    // the ambiguous part are dropped without leaving a block.
    ASSERT_EQ(document.blocks.size(), 3);
    const auto& table = std::get<FlowTable>(document.blocks[0]);
    ASSERT_EQ(table.rows.size(), 2);
    // The two covered cells add nothing, since the span of 3 already stands for them.
    ASSERT_EQ(table.rows[0].size(), 1);
    EXPECT_EQ(table.rows[0][0].span, 3);
    // A repeat of 1000 cells is held to 30 in a row, so a short attribute cannot blow up the
    // table.
    EXPECT_EQ(table.rows[1].size(), 30);
    EXPECT_EQ(para(document, 1).plainText(), "pic");
    const auto& image = std::get<FlowImage>(document.blocks[2]);
    EXPECT_EQ(image.bytes, png);
    // One inch is 96 pixels.
    EXPECT_EQ(image.width, 96.0);
}

TEST(OdtReader, LimitsCutWithoutFailing)
{
    QByteArray many;
    // Ten paragraphs more than the limit of 20,000: the rest is dropped and the document is marked
    // as truncated.
    for (int i = 0; i < 20010; ++i) {
        many += "<text:p>p</text:p>";
    }
    const FlowDocument cut = parseOdt(odt(many));
    EXPECT_EQ(cut.blocks.size(), 20000);
    EXPECT_TRUE(cut.truncated);

    // 100,000 nested spans and sections: bounded depth, no stack overflow.
    QByteArray deep = "<text:p>" + QByteArray("<text:span>").repeated(100000) + "x" + QByteArray("</text:span>").repeated(100000) + "</text:p>";
    deep += QByteArray("<text:section>").repeated(100000) + QByteArray("</text:section>").repeated(100000);
    const FlowDocument nested = parseOdt(odt(deep));
    EXPECT_TRUE(nested.truncated);
}

TEST(OdtReader, BadPackages)
{
    // Four ways to be corrupt follow: no zip, no content.xml, XML that breaks off, and a body of
    // another document kind.
    EXPECT_EQ(problemOf([] { parseOdt("not a zip at all"); }), OfficePreviewProblem::corrupt);
    EXPECT_EQ(problemOf([] { parseOdt(makeZip({{"mimetype", "x"}})); }), OfficePreviewProblem::corrupt);
    EXPECT_EQ(problemOf([] { parseOdt(makeZip({{"content.xml", "<office:document-content><oops"}})); }),
              OfficePreviewProblem::corrupt);
    EXPECT_EQ(problemOf([] { parseOdt(makeZip({{"content.xml", odfContent("<office:spreadsheet/>")}})); }),
              OfficePreviewProblem::corrupt);
    // The content here is readable; encryption data in the manifest is enough to report the
    // package as encrypted.
    EXPECT_EQ(problemOf([] {
                  parseOdt(odt("<text:p>x</text:p>", {}, {{"META-INF/manifest.xml", "<manifest:encryption-data/>"}}));
              }),
              OfficePreviewProblem::encrypted);
    // A broken styles.xml is ignored.
    EXPECT_EQ(parseOdt(odt("<text:p>x</text:p>", {}, {{"styles.xml", "<broken"}})).blocks.size(), 1);
}

TEST(OdfLength, ConvertsUnits)
{
    // The tolerance is needed because the factor is rounded: 2.54 times 37.795 gives 95.9993, not
    // 96. Millimetres use a tenth of it, so 1.5 mm is 5.66925.
    EXPECT_NEAR(*odfLengthToPx(u"2.54cm"), 95.9993, 1e-4);
    EXPECT_EQ(odfLengthToPx(u"1in"), 96.0);
    // Points are 96/72 pixels, so 12pt is 16; a pica is 12 points, so 3pc is 48.
    EXPECT_EQ(odfLengthToPx(u"12pt"), 16.0);
    EXPECT_EQ(odfLengthToPx(u"3pc"), 48.0);
    // A bare number is taken as pixels, and blanks around it are ignored.
    EXPECT_EQ(odfLengthToPx(u" 10 "), 10.0);
    EXPECT_NEAR(*odfLengthToPx(u"1.5 mm"), 5.66925, 1e-9);
    // A percentage, a number with two points and a unit in capitals give no value rather than
    // zero.
    EXPECT_FALSE(odfLengthToPx(u"50%"));
    EXPECT_FALSE(odfLengthToPx(u"1.2.3cm"));
    EXPECT_FALSE(odfLengthToPx(u"1CM"));
}

QByteArray odp(const QByteArray& pages)
{
    return makeZip({{"content.xml", odfContent("<office:presentation>" + pages + "</office:presentation>")}});
}

TEST(OdpReader, SlidesTitlesAndBodies)
{
    // The first page mixes what is read with what must be skipped: the frame of class notes and
    // the notes element have to stay out, while text in a group and in a plain shape belongs to
    // the body.
    const SlideDeck deck = parseOdp(odp(
        "<draw:page><draw:frame presentation:class=\"title\"><draw:text-box><text:p>Quarterly</text:p><text:p>Results</text:p>"
        "</draw:text-box></draw:frame><draw:frame presentation:class=\"notes\"><draw:text-box><text:p>secret</text:p>"
        "</draw:text-box></draw:frame><draw:g><draw:frame><draw:text-box><text:p>grouped</text:p></draw:text-box></draw:frame></draw:g>"
        "<draw:rect><text:p>in rect</text:p></draw:rect><presentation:notes><text:p>notes</text:p></presentation:notes></draw:page>"
        "<draw:page><draw:frame presentation:class=\"title\"><draw:text-box><text:p> </text:p></draw:text-box></draw:frame></draw:page>"));
    ASSERT_EQ(deck.slides.size(), 2);
    const FlowSlide& first = deck.slides[0];
    ASSERT_TRUE(first.title);
    // The paragraphs of a title frame are joined with a space into one paragraph.
    EXPECT_EQ(first.title->plainText(), "Quarterly Results");
    // Bold and heading level are set by the reader; nothing in the package asks for them.
    EXPECT_TRUE(first.title->spans[0].bold);
    EXPECT_EQ(first.title->heading, 1);
    ASSERT_EQ(first.body.size(), 2);
    EXPECT_EQ(std::get<FlowParagraph>(first.body[0]).plainText(), "grouped");
    EXPECT_EQ(std::get<FlowParagraph>(first.body[1]).plainText(), "in rect");
    // A title of white space counts as none, and it does not turn up in the body either.
    EXPECT_FALSE(deck.slides[1].title);
    EXPECT_TRUE(deck.slides[1].body.isEmpty());
    EXPECT_FALSE(deck.truncated);
}

TEST(OdpReader, SlideAndBodyLimits)
{
    // Exactly 500 slides are within the limit; the 501st is dropped and sets the flag.
    EXPECT_FALSE(parseOdp(odp(QByteArray("<draw:page/>").repeated(500))).truncated);
    const SlideDeck many = parseOdp(odp(QByteArray("<draw:page/>").repeated(501)));
    EXPECT_EQ(many.slides.size(), 500);
    EXPECT_TRUE(many.truncated);
    const SlideDeck long_ = parseOdp(odp("<draw:page><draw:frame><draw:text-box>" + QByteArray("<text:p>x</text:p>").repeated(250)
                                         + "</draw:text-box></draw:frame></draw:page>"));
    // A slide body is cut at 200 blocks, but the deck's flag reports dropped slides and stays
    // unset here.
    EXPECT_EQ(long_.slides[0].body.size(), 200);
    EXPECT_FALSE(long_.truncated);
    // A text document is a valid package, yet it has no presentation body to read.
    EXPECT_EQ(problemOf([] { parseOdp(odt("<text:p>x</text:p>")); }), OfficePreviewProblem::corrupt);
}

QByteArray ods(const QByteArray& tables, const QByteArray& styles = {})
{
    return makeZip({{"content.xml", odfContent("<office:spreadsheet>" + tables + "</office:spreadsheet>", styles)}});
}

TEST(OdsReader, CellsRepeatsAndMerges)
{
    // co1 is used for a column width and ta1 for the direction of the whole sheet.
    const QByteArray styles = "<style:style style:name=\"co1\"><style:table-column-properties style:column-width=\"1in\"/></style:style>"
                              "<style:style style:name=\"ta1\"><style:table-properties style:writing-mode=\"rl-tb\"/></style:style>";
    const SpreadsheetDocument document = parseOds(ods(
        "<table:table table:name=\"One\" table:style-name=\"ta1\"><table:table-column table:style-name=\"co1\" table:number-columns-repeated=\"2\"/>"
        "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell table:number-columns-spanned=\"2\"><text:p>r</text:p></table:table-cell>"
        "<table:covered-table-cell/></table:table-row>"
        "<table:table-row><table:table-cell/><table:table-cell office:value-type=\"float\" office:value=\"0.5\"/>"
        "<table:table-cell office:value-type=\"percentage\" office:value=\"0.25\"/>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-03-01T00:00:00\"/>"
        "<table:table-cell office:value-type=\"currency\" office:value=\"1234.5\"><text:p>1,234.50 €</text:p></table:table-cell>"
        "<table:table-cell><text:p>a</text:p><text:p>b<text:s text:c=\"500\"/></text:p></table:table-cell>"
        "<table:table-cell><office:annotation><text:p>comment</text:p></office:annotation></table:table-cell>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
        "<table:table-cell><text:p><text:ruby><text:ruby-base>\xe6\xbc\xa2</text:ruby-base><text:ruby-text>\xe3\x81\x8b\xe3\x82\x93</text:ruby-text></text:ruby>!</text:p></table:table-cell>"
        "<table:table-cell><table:table><table:table-row><table:table-cell><text:p>nested</text:p></table:table-cell>"
        "</table:table-row></table:table></table:table-cell></table:table-row>"
        "<table:table-row><table:table-cell table:number-columns-repeated=\"20000\"><text:p>w</text:p></table:table-cell></table:table-row>"
        "</table:table><table:table><table:table-row><table:table-cell table:number-columns-spanned=\"3\"/></table:table-row></table:table>",
        styles));
    ASSERT_EQ(document.sheets.size(), 2);
    const SheetData& sheet = document.sheets[0];
    EXPECT_EQ(sheet.name, "One");
    EXPECT_TRUE(sheet.rightToLeft);
    // Column 1 gets its width from the repeat of 2. One inch comes out as 13 in the sheet's own
    // width unit, not as 96 pixels.
    EXPECT_EQ(sheet.widthOf(1), 13.0);
    // Row 2 is the last of the three repeated rows, so each copy holds the text.
    EXPECT_EQ(sheet.cellAt(2, 0)->text, "r");
    // Only the first of the repeated rows keeps its merge, covering columns 0 and 1 of row 0.
    ASSERT_EQ(sheet.merges.size(), 1);
    EXPECT_EQ(sheet.merges[0], (MergedRange{0, 0, 0, 1}));
    // Without a text paragraph the shown text is made from the typed value: 0.5 stays, 0.25 as a
    // percentage becomes 25%, and a date at midnight loses its time.
    EXPECT_EQ(sheet.cellAt(3, 1)->text, "0.5");
    EXPECT_TRUE(sheet.cellAt(3, 1)->numeric);
    EXPECT_EQ(sheet.cellAt(3, 2)->text, "25%");
    EXPECT_EQ(sheet.cellAt(3, 3)->text, "2024-03-01");
    // When a text paragraph is present it wins over the value 1234.5, while the cell still counts
    // as numeric.
    EXPECT_EQ(sheet.cellAt(3, 4)->text, QString::fromUtf8("1,234.50 €"));
    EXPECT_TRUE(sheet.cellAt(3, 4)->numeric);
    // Paragraphs in a cell are joined with a line break, and the run of 500 spaces is held to 200.
    EXPECT_EQ(sheet.cellAt(3, 5)->text, "a\nb" + QString(200, ' '));
    // A comment is not cell text, so a cell with nothing else is not stored.
    EXPECT_FALSE(sheet.cellAt(3, 6));
    EXPECT_EQ(sheet.cellAt(3, 7)->text, "TRUE");
    EXPECT_EQ(sheet.cellAt(3, 8)->text, QStringLiteral("\u6f22!")); // the base, not its reading
    // The nested table is skipped: it adds no text, no row and no sheet of its own.
    EXPECT_FALSE(sheet.cellAt(3, 9));
    // The repeat of 20,000 stops at 16,384 columns, which makes 16383 the last index.
    EXPECT_EQ(sheet.cellAt(4, 16383)->text, "w");
    EXPECT_EQ(sheet.columnCount, 16384);
    // Three repeated rows plus the two after them.
    EXPECT_EQ(sheet.rowCount, 5);
    // A sheet without a name is called after its position, counted from 1.
    EXPECT_EQ(document.sheets[1].name, "Sheet2");
    EXPECT_TRUE(document.sheets[1].cells.isEmpty());
    // A span on an empty cell leaves neither a cell nor a merge.
    EXPECT_TRUE(document.sheets[1].merges.isEmpty());
}

TEST(OdsReader, CellCapsAndBadContent)
{
    const QByteArray row = "<table:table-row><table:table-cell><text:p>x</text:p></table:table-cell></table:table-row>";
    const QByteArray many = "<table:table-row table:number-rows-repeated=\"300000\"><table:table-cell><text:p>x</text:p>"
                            "</table:table-cell></table:table-row>";
    const SpreadsheetDocument document = parseOds(ods("<table:table>" + many + "</table:table><table:table>" + row + "</table:table>"));
    // The cap of 200,000 cells is held by each sheet on its own: the 300,000 repeated rows are cut
    // here, and the sheet after it is still read in full.
    EXPECT_EQ(document.sheets[0].cells.size(), 200000);
    EXPECT_TRUE(document.sheets[0].truncated);
    EXPECT_EQ(document.sheets[1].cells.size(), 1);
    // A spreadsheet without a table is corrupt, and so is one that breaks before its first sheet
    // is complete.
    EXPECT_EQ(problemOf([] { parseOds(ods("")); }), OfficePreviewProblem::corrupt);
    EXPECT_EQ(problemOf([] { parseOds(ods("<table:table><table:table-row>")); }), OfficePreviewProblem::corrupt);
    // A break after a finished sheet keeps that sheet.
    EXPECT_EQ(parseOds(makeZip({{"content.xml", "<a><table:table><table:table-row><table:table-cell><text:p>x</text:p>"
                                                "</table:table-cell></table:table-row></table:table><table:table><oops"}}))
                  .sheets.size(),
              1);
}

// QXmlStreamReader, which reads ODS content, expands what an internal subset
// declares: one entity of 4,000 characters referenced 200,000 times was a
// cell of 800 million. Every ODF reader refuses such a part, whichever part
// it is and however the declaration is written; this one is kept small.
TEST(OdfReaders, RefuseEveryPartThatDeclaresEntities)
{
    // 4,000 characters referenced 100 times would expand to 400,000, enough to matter yet cheap if
    // it ever did expand.
    const QByteArray entity = "<!ENTITY e \"" + QByteArray(4000, 'x') + "\">";
    const QByteArray references = QByteArray("&e;").repeated(100);
    const QByteArray cell = "<table:table><table:table-row><table:table-cell><text:p>" + references
        + "</text:p></table:table-cell></table:table-row></table:table>";
    // A document type must stand between the XML declaration and the root, so whatever comes
    // before the root element is cut off and written anew.
    const auto declared = [](const QByteArray& doctype, const QByteArray& content) {
        return "<?xml version=\"1.0\"?>" + doctype + content.mid(content.indexOf("<office:document-content"));
    };
    const QByteArray odsContent = odfContent("<office:spreadsheet>" + cell + "</office:spreadsheet>");
    const QByteArray odtContent = odfContent("<office:text><text:p>" + references + "</text:p></office:text>");
    const QByteArray odpContent =
        odfContent("<office:presentation><draw:page><draw:frame><draw:text-box><text:p>" + references
                   + "</text:p></draw:text-box></draw:frame></draw:page></office:presentation>");
    struct Case {
        const char* name;
        std::function<void()> read;
    };
    // The lambdas capture by reference, so they have to run while the byte arrays above are alive,
    // as the loop below does.
    const std::vector<Case> cases = {
        {"ods content",
         [&] {
             parseOds(makeZip({{"content.xml", declared("<!DOCTYPE d [" + entity + "]>", odsContent)}}));
         }},
        {"ods, a quoted identifier before the subset",
         [&] {
             // The quoted identifier contains a >, which would end the declaration too early for a
             // scan that ignores quotes.
             parseOds(makeZip({{"content.xml", declared("<!DOCTYPE d SYSTEM \"a>b\" [" + entity + "]>", odsContent)}}));
         }},
        {"ods, a comment before",
         [&] {
             // The comment holds an opening <!DOCTYPE of its own; the real declaration after it
             // still has to be found.
             parseOds(
                 makeZip({{"content.xml", declared("<!-- <!DOCTYPE --><!DOCTYPE d [" + entity + "]>", odsContent)}}));
         }},
        {"odt content",
         [&] {
             parseOdt(makeZip({{"content.xml", declared("<!DOCTYPE d [" + entity + "]>", odtContent)}}));
         }},
        {"odt styles",
         [&] {
             // The declaration sits in styles.xml this time. A merely broken styles.xml is
             // ignored, but one that declares entities fails the whole read.
             parseOdt(makeZip({{"content.xml", odtContent},
                               {"styles.xml",
                                "<?xml version=\"1.0\"?><!DOCTYPE s [" + entity
                                    + "]><office:document-styles>&e;</office:document-styles>"}}));
         }},
        {"odp content",
         [&] {
             parseOdp(makeZip({{"content.xml", declared("<!DOCTYPE d [" + entity + "]>", odpContent)}}));
         }},
    };
    for (const Case& c : cases) {
        // The expected problem is failed, not corrupt, so this refusal can be told from broken
        // XML.
        EXPECT_EQ(problemOf(c.read), OfficePreviewProblem::failed) << c.name;
    }
    // A declaration without a subset declares nothing and is read.
    const QByteArray plain = declared("<!DOCTYPE d SYSTEM \"office.dtd\">",
                                      odfContent("<office:spreadsheet><table:table><table:table-row><table:table-cell>"
                                                 "<text:p>x</text:p></table:table-cell></table:table-row></table:table>"
                                                 "</office:spreadsheet>"));
    EXPECT_EQ(parseOds(makeZip({{"content.xml", plain}})).sheets.at(0).cellAt(0, 0)->text, "x");
}

// Repeated spaces build much text from few bytes: a cell's text and a
// sheet's are held to their limits, and past them the file is too large.
TEST(OdsReader, TextPastItsLimitsIsTooLarge)
{
    // Each element asks for 200 spaces, the most that one repeat yields, so nothing is cut: 5,000
    // times 200.
    const QByteArray spaces = QByteArray("<text:s text:c=\"200\"/>").repeated(5000); // 1,000,000 characters
    const auto cells = [&](int count, const QByteArray& extra) {
        QByteArray row = "<table:table-row>";
        for (int i = 0; i < count; ++i) {
            row += "<table:table-cell><text:p>" + spaces + extra + "</text:p></table:table-cell>";
        }
        return "<table:table>" + row + "</table:table-row></table:table>";
    };
    // Sixteen cells of 1,000,001 characters make 16,000,016 in the sheet and still pass; the
    // seventeenth, below, takes it to 17,000,017 and over the sheet's limit.
    const SpreadsheetDocument within = parseOds(ods(cells(16, "x")));
    EXPECT_EQ(within.sheets.at(0).cellAt(0, 15)->text.size(), 1000001);
    // One cell of 2,000,000 characters fails by itself, though a sheet may hold far more.
    EXPECT_EQ(problemOf([&] { parseOds(ods(cells(1, spaces))); }), OfficePreviewProblem::tooLarge);
    EXPECT_EQ(problemOf([&] { parseOds(ods(cells(17, "x"))); }), OfficePreviewProblem::tooLarge);
    // A value given as an attribute is held to the cell's limit as well; 1,048,577 is one more
    // than 2 to the power of 20.
    const QByteArray longValue =
        "<table:table><table:table-row><table:table-cell office:value-type=\"string\" office:string-value=\""
        + QByteArray(1048577, 'v') + "\"/></table:table-row></table:table>";
    EXPECT_EQ(problemOf([&] { parseOds(ods(longValue)); }), OfficePreviewProblem::tooLarge);
}

class FlowLoading : public TempDirTest {};

TEST_F(FlowLoading, PicksTheReaderByName)
{
    // The capital extension checks that the choice of reader ignores case.
    QFile rtf(path("a.RTF"));
    ASSERT_TRUE(rtf.open(QIODevice::WriteOnly));
    rtf.write("{\\rtf1 hello}");
    // Closing writes out the buffered bytes, which the loader needs to find on disk.
    rtf.close();
    const FlowDocument document = runTask(loadFlowDocumentInIsolate(path("a.RTF")));
    EXPECT_EQ(std::get<FlowParagraph>(document.blocks[0]).plainText(), "hello");
    QFile copy(path("a.odt"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    // The same RTF bytes under an .odt name must fail: the name picks the reader, not the content.
    copy.write("{\\rtf1 hello}");
    copy.close();
    EXPECT_THROW(runTask(loadFlowDocumentInIsolate(path("a.odt"))), OfficePreviewException);
    // A missing file keeps its FileSystemError on the way out of the isolate and is not turned
    // into a preview problem.
    EXPECT_THROW(runTask(loadSlideDeckInIsolate(path("missing.odp"))), FileSystemError);
}

} // namespace
} // namespace orvel
