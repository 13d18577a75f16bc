/*
 * Feeds small RTF texts, written as byte strings, to parseRtf and checks the flow document it
 * builds. Two helpers read the result: textOf joins the paragraph texts for cases where only the
 * wording counts, and paragraphAt picks one block where looks or layout matter. The cases go from
 * the header over character looks, escapes and code pages to tables, paragraph properties and
 * pictures. The last test feeds broken and very large input and checks that the result stays
 * bounded. Each test parses its own input and shares no state with the others.
 */
#include "services/office/office_preview_exception.h"
#include "services/office/rtf_reader.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// The reference points into the document, so the document must outlive it; the tests keep theirs
// in a local variable. If the block is a table or an image, std::get throws and the test fails.
const FlowParagraph& paragraphAt(const FlowDocument& document, int i)
{
    return std::get<FlowParagraph>(document.blocks.at(i));
}

// Joins the paragraph texts with bars and leaves out tables and images. An empty paragraph shows
// as two bars in a row.
QString textOf(const QByteArray& rtf)
{
    const FlowDocument document = parseRtf(rtf);
    QStringList texts;
    for (const auto& block : document.blocks) {
        if (const auto* paragraph = std::get_if<FlowParagraph>(&block)) {
            texts << paragraph->plainText();
        }
    }
    return texts.join('|');
}

TEST(RtfReader, HeaderIsChecked)
{
    // A few line breaks before the header are passed over, but 65 spaces are too many. The control
    // word must be lower case.
    EXPECT_EQ(textOf("\r\n\n{\\rtf1 Hi}"), "Hi");
    EXPECT_THROW(parseRtf(QByteArray(65, ' ') + "{\\rtf1 Hi}"), OfficePreviewException);
    EXPECT_THROW(parseRtf("{\\RTF1 Hi}"), OfficePreviewException);
    EXPECT_THROW(parseRtf("PK\x03\x04"), OfficePreviewException);
}

TEST(RtfReader, CharacterLooksFollowGroups)
{
    // \fs counts half points, so 24 gives a size of 12. The closing brace ends both bold and size,
    // which leaves "plain" as a span of its own without a size. In the second paragraph \fs0 must
    // also give no size, or "y" would differ from "x" and the two would not join into one span.
    const FlowDocument document = parseRtf("{\\rtf1{\\b\\fs24 Bold}plain\\par {\\b0 x}{\\b\\i\\f3\\plain\\fs0 y}}");
    const auto& first = paragraphAt(document, 0);
    ASSERT_EQ(first.spans.size(), 2);
    EXPECT_TRUE(first.spans[0].bold);
    EXPECT_EQ(first.spans[0].size, 12.0);
    EXPECT_FALSE(first.spans[1].bold);
    EXPECT_EQ(first.spans[1].size, std::nullopt);
    const auto& second = paragraphAt(document, 1);
    ASSERT_EQ(second.spans.size(), 1); // b0 and plain both leave the look plain
    EXPECT_FALSE(second.spans[0].bold);
    EXPECT_EQ(second.plainText(), "xy");
}

TEST(RtfReader, UnicodeEscapesAndCodePages)
{
    struct Case {
        QByteArray rtf;
        QString text;
    };
    const Case cases[] = {
        {"{\\rtf1 \\u8364?x}", QString::fromUtf8("€x")},
        {"{\\rtf1 \\uc2\\u8364??x}", QString::fromUtf8("€x")},
        {"{\\rtf1 \\u-3913?}", QString(QChar(0xF0B7))},
        // Fallback characters end with the group and count a control word or
        // a hex escape as one character.
        {"{\\rtf1 {\\u8226}Next}", QString::fromUtf8("•Next")},
        {"{\\rtf1 \\u8226\\'95Next}", QString::fromUtf8("•Next")},
        {"{\\rtf1 \\uc2\\u8226\\bullet\\'95x}", QString::fromUtf8("•x")},
        {"{\\rtf1 \\uc3\\u8226\\'95\\~xy}", QString::fromUtf8("•y")},
        {"{\\rtf1 {\\uc1000000\\u8364 gone} shown}", QString::fromUtf8("€ shown")},
        {"{\\rtf1 {\\uc0\\u8364}{\\u8364 ?x}}", QString::fromUtf8("€€x")},
        {"{\\rtf1\\ansi\\ansicpg1251 \\'e0}", QString(QChar(0x0430))},
        {"{\\rtf1{\\fonttbl{\\f1\\fcharset238 Arial;}}\\f1\\'b9\\f0\\'b9}", QString(QChar(0x0105)) + QChar(0x00B9)},
        {"{\\rtf1 \\'81}", QString(QChar(0x0081))},
        {"{\\rtf1 a\\'zz}", "azz"},
        {"{\\rtf1 \\{\\}\\\\\\~\\_}", QString("{}\\") + QChar(0xA0) + QChar(0x2011)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textOf(c.rtf), c.text) << c.rtf.constData();
    }
}

TEST(RtfReader, HiddenDestinationsAndParagraphs)
{
    // Document info, the font table and groups marked \* add no text; of a field, the result is
    // shown and the instruction is not.
    EXPECT_EQ(textOf("{\\rtf1{\\info{\\title T}}{\\*\\generator G;}{\\fonttbl{\\f0 Arial;}}{\\field{\\*\\fldinst HYPERLINK}{\\fldrslt Link}}}"),
              "Link");
    // \line breaks the line inside its paragraph. Three \par after "b" leave one empty paragraph,
    // not two, and the empty ones at the end are dropped.
    EXPECT_EQ(textOf("{\\rtf1 a\\line b\\par\\par\\par c\\par\\par}"), "a\nb||c");
}

TEST(RtfReader, TablesKeepRowsWhateverTheDefinitionOrder)
{
    // The first row is defined before its cells and again just before \row, which must not start
    // another row. The second row has no definition of its own and still keeps its empty last
    // cell, hence the tab at the end of the expected text.
    const FlowDocument document = parseRtf("{\\rtf1\\trowd\\cellx100\\cellx200 \\intbl a\\cell b\\cell\\trowd\\cellx100\\cellx200\\row"
                                           "\\intbl c\\cell\\cell\\row\\pard after\\par}");
    ASSERT_EQ(document.blocks.size(), 2);
    const auto& table = std::get<FlowTable>(document.blocks[0]);
    ASSERT_EQ(table.rows.size(), 2);
    EXPECT_EQ(table.plainText(), "a\tb\nc\t");
    EXPECT_EQ(paragraphAt(document, 1).plainText(), "after");
}

// A row defined right to left (\rtlrow) makes its table right to left; a
// table says nothing of its direction otherwise (its paragraphs may).
TEST(RtfReader, ATablesDirectionComesFromItsRows)
{
    const FlowDocument rtl =
        parseRtf("{\\rtf1\\trowd\\rtlrow\\cellx100\\cellx200 \\intbl a\\cell b\\cell\\row\\pard after\\par"
                 "\\trowd\\cellx100 \\intbl\\rtlpar c\\cell\\row\\pard end\\par}");
    // The paragraphs "after" and "end" keep the tables apart, so the tables are blocks 0 and 2.
    ASSERT_EQ(rtl.blocks.size(), 4);
    EXPECT_EQ(std::get<FlowTable>(rtl.blocks[0]).rightToLeft, std::optional<bool>(true));
    const auto& second = std::get<FlowTable>(rtl.blocks[2]);
    EXPECT_EQ(second.rightToLeft, std::nullopt) << "the row before does not carry over";
    EXPECT_EQ(second.rows.at(0).at(0).paragraphs.at(0).rightToLeft, std::optional<bool>(true));
    // \ltrrow gives an explicit false, which differs from the missing value of a table whose rows
    // name no direction.
    const FlowDocument ltr = parseRtf("{\\rtf1\\trowd\\ltrrow\\cellx100 \\intbl a\\cell\\row}");
    ASSERT_EQ(ltr.blocks.size(), 1);
    EXPECT_EQ(std::get<FlowTable>(ltr.blocks[0]).rightToLeft, std::optional<bool>(false));
}

// Paragraph properties carry past the group that set them, as the office
// suite reads them, but a \pard inside a group (a list paragraph's number
// text) resets them only there.
TEST(RtfReader, AResetInsideAGroupEndsWithIt)
{
    const FlowDocument document = parseRtf("{\\rtf1\\pard\\qc{\\listtext\\pard x}centred\\par {\\ql left}\\par after\\par"
                                           "\\trowd\\cellx100\\pard\\intbl a\\par{\\listtext\\pard y}b\\cell\\row\\pard end\\par}");
    ASSERT_EQ(document.blocks.size(), 5);
    EXPECT_TRUE(paragraphAt(document, 0).centered);
    EXPECT_FALSE(paragraphAt(document, 1).centered);
    EXPECT_FALSE(paragraphAt(document, 2).centered);
    // If the \pard in the number text lasted beyond its group, it would also clear \intbl, and "b"
    // would leave the cell.
    const auto& table = std::get<FlowTable>(document.blocks[3]);
    ASSERT_EQ(table.rows.size(), 1);
    ASSERT_EQ(table.rows[0].size(), 1);
    EXPECT_EQ(table.rows[0][0].paragraphs.size(), 2); // both paragraphs stay in the cell
    EXPECT_EQ(paragraphAt(document, 4).plainText(), "end");
}

TEST(RtfReader, PicturesWithinLimits)
{
    // 32 hex digits make 16 bytes. The first picture has a line break in the middle of them, which
    // the reader must skip.
    const QByteArray png = "89504e470d0a1a0a0000000d49484452";
    const FlowDocument document = parseRtf("{\\rtf1 before{\\pict\\pngblip\\picwgoal1440 " + png.left(16) + "\r\n" + png.mid(16)
                                           + "}{\\pict\\wmetafile8 " + png + "}{\\pict\\jpegblip 00112233445566}"
                                           "{\\*\\shppict{\\pict\\pngblip " + png + "}}}");
    // Just the text and the first picture become blocks; the metafile, the short \jpegblip data
    // and the \shppict picture add none.
    ASSERT_EQ(document.blocks.size(), 2);
    EXPECT_EQ(paragraphAt(document, 0).plainText(), "before");
    const auto& image = std::get<FlowImage>(document.blocks[1]);
    EXPECT_EQ(image.bytes, QByteArray::fromHex(png));
    // 1440 twips are one inch, which is 96 pixels.
    EXPECT_EQ(image.width, 96.0);
}

TEST(RtfReader, HostileInputStaysBounded)
{
    // Unbalanced braces, a million nested groups, a \bin length past the end
    // and a picture claiming gigabytes of hex: each ends in a plain model.
    EXPECT_EQ(textOf("{\\rtf1 a}}}}{{{ b"), "a b");
    // A reader that made a nested call for each group would run out of stack here.
    const QByteArray deep = "{\\rtf1 " + QByteArray(1000000, '{') + "x" + QByteArray(1000000, '}') + "}";
    EXPECT_EQ(textOf(deep), "x");
    // The length is 2^32 - 1, far more than the bytes left. The text after it is still read;
    // skipping to the end would lose the "b".
    EXPECT_EQ(textOf("{\\rtf1 a\\bin4294967295 b}"), "ab");
    // 20 MiB of hex digits: a 10 MiB picture, read in one pass.
    const QByteArray hugePicture = "{\\rtf1{\\pict\\pngblip " + QByteArray(20 * 1024 * 1024, 'a') + "}ok}";
    const FlowDocument picture = parseRtf(hugePicture);
    ASSERT_EQ(picture.blocks.size(), 2);
    EXPECT_EQ(std::get<FlowImage>(picture.blocks[0]).bytes.size(), 10 * 1024 * 1024);
    EXPECT_EQ(paragraphAt(picture, 1).plainText(), "ok");

    // Five paragraphs more than the 20000 blocks a document may hold: the rest is cut and the
    // document marked truncated.
    QByteArray many = "{\\rtf1 ";
    for (int i = 0; i < 20005; ++i) {
        many += "p\\par ";
    }
    const FlowDocument cut = parseRtf(many + "}");
    EXPECT_EQ(cut.blocks.size(), 20000);
    EXPECT_TRUE(cut.truncated);

    // The document itself ends after nine bytes. The spaces behind it take the input just past 30
    // MiB, and that alone marks the result truncated.
    QByteArray big = "{\\rtf1 x}";
    big += QByteArray(30 * 1024 * 1024, ' ');
    EXPECT_TRUE(parseRtf(big).truncated);
}

} // namespace
} // namespace orvel
