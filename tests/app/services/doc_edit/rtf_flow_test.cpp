/*
 * Reads RTF bytes into a list of editable paragraphs, changes the list and checks the bytes that
 * come back from saving it. rtfSave takes the original bytes along with the list, because it
 * either patches the edit into them or writes a new document from the list. A patched result is
 * compared with the source text plus the expected change, a rewritten one with a fixed header and
 * body. rtfSaveLosses tells the two apart: it is empty for a patch and names what a rewrite drops.
 * Several tests also read the saved bytes again, so that writer and reader are checked against
 * each other.
 */
#include "services/doc_edit/rtf_flow.h"

#include "edit_test_support.h"

#include <functional>

namespace orvel {
namespace {

using testing::editCodeOf;

// The start of a rewritten document, left open inside the colour table. A test adds the expected
// colours and the closing brace itself. The lone semicolon is the empty entry 0, so the first
// colour added is \cf1.
const QByteArray header = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}{\\colortbl;";

// Cuts the paragraphs out of a rewritten document, so that tests can compare them without the
// header. It suits rewritten output only, since a patched file need not contain the marker.
QByteArray rtfBodyOf(const QByteArray& document)
{
    const qsizetype at = document.indexOf("\\viewkind4\\f0\\fs22\n");
    EXPECT_GE(at, 0);
    // The marker is 19 bytes long: 10 for \viewkind4, 3 for \f0, 5 for \fs22 and the newline. The
    // last 1 drops the brace that closes the document.
    return document.mid(at + 19, document.size() - at - 19 - 1);
}

// Sizes in RTF are half points, so \fs56 is 28 points. Bold at 56 reads as a title and at 40 as a
// first heading, while bold at 24 stays body text that is bold.
TEST(RtfFlow, ReadsKindsFromBoldSizesAndTablesAsCells)
{
    const QByteArray source = "{\\rtf1\\ansi {\\b\\fs56 Report}\\par {\\b\\fs40 Part}\\par {\\b\\fs24 Bold}\\par "
                              "\\qc Hi {\\b there}\\par"
                              "\\trowd\\cellx1000\\cellx2000 \\intbl {\\b\\fs56 A}\\cell \\intbl B\\cell\\row "
                              "\\pard after\\par}";
    const auto paragraphs = rtfParagraphs(source);
    // Four paragraphs come before the table, each of its two cells gives one, and one follows, so
    // the last has index 6.
    ASSERT_EQ(paragraphs.size(), 7);
    EXPECT_EQ(paragraphs[0].style, ParaStyle::title);
    EXPECT_EQ(paragraphs[1].style, ParaStyle::heading1);
    EXPECT_EQ(paragraphs[2].style, ParaStyle::body);
    EXPECT_EQ(paragraphs[2].bold, true);
    EXPECT_EQ(paragraphs[3].align, ParaAlign::center);
    // Only "there" is bold, so the paragraph has no single value and the field is empty instead of
    // false.
    EXPECT_EQ(paragraphs[3].bold, std::nullopt);
    EXPECT_EQ(paragraphs[4].text, QStringLiteral("A"));
    EXPECT_TRUE(paragraphs[4].inTable);
    EXPECT_EQ(paragraphs[4].style, ParaStyle::body); // never a heading in a table
    EXPECT_EQ(paragraphs[6].text, QStringLiteral("after"));
    EXPECT_EQ(paragraphs[6].index, 6);
    for (const auto& p : paragraphs) {
        EXPECT_FALSE(p.lock);
    }
    // Input that does not start as RTF ends with an error code, not with an empty list.
    EXPECT_EQ(editCodeOf([] { rtfParagraphs("not rtf"); }), DocEditCode::corrupt);
}

TEST(RtfFlow, WritesTheDocumentWhole)
{
    // The brace in the text is escaped. It has to be escaped again on writing, or it would open a
    // group.
    const QByteArray source = "{\\rtf1\\ansi a\\{b\\par}";
    auto paragraphs = rtfParagraphs(source);
    ParagraphChanges centred;
    centred.align = ParaAlign::center;
    centred.bold = true; // emphasis is not patched
    // The bold change forces the rewrite. No paragraph has a colour, so the table closes right
    // after its empty entry.
    const QByteArray written = rtfSave(source, {testing::with(paragraphs[0], centred)});
    EXPECT_EQ(written, header + "}\\viewkind4\\f0\\fs22\n\\pard\\qc {\\b a\\{b}\\par\n}");
}

TEST(RtfFlow, SpansKeepTheirFormattingAndNewTextJoinsTheSpanItLandsIn)
{
    const QByteArray source = "{\\rtf1\\ansi {\\b\\fs24 Hi}{ there}\\par}";
    auto paragraphs = rtfParagraphs(source);
    // An unchanged list gives back the source byte for byte.
    EXPECT_EQ(rtfSave(source, paragraphs), source);
    // A change of text alone is patched into the bytes as they stand.
    ParagraphChanges text;
    text.text = QStringLiteral("Hiya there\nsecond\u000bline \u20ac\tx");
    EXPECT_EQ(rtfSave(source, {testing::with(paragraphs[0], text)}),
              QByteArray("{\\rtf1\\ansi {\\b\\fs24 Hiya}{ there\\par second\\line line \\u8364?\\tab x}\\par}"));
    // Any other change writes the document whole.
    ParagraphChanges centred = text;
    // Alignment is now combined with the text change on one paragraph, and the document is
    // rewritten. The newline makes two paragraphs of it, and each gets its own \pard\qc.
    centred.align = ParaAlign::center;
    EXPECT_EQ(rtfBodyOf(rtfSave(source, {testing::with(paragraphs[0], centred)})),
              QByteArray("\\pard\\qc {\\b\\fs24 Hiya} there\\par\n\\pard\\qc second\\line line \\u8364?\\tab x\\par\n"));
}

// Saving an edit of one paragraph's text keeps everything the model does not
// hold: headers, footers, fields, notes, pictures, soft hyphens, fonts.
TEST(RtfFlow, TextEditsKeepEverythingElseAsWritten)
{
    const QByteArray source = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}{\\header Head}{\\footer Foot}"
                              "\\pard\\f0 Se\\-cond {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}} with note{\\footnote Note text}.\\par "
                              "{\\pict\\pngblip 89504e470d0a1a0a0000}\\par "
                              "Caf\\u233\\'e9 au {\\b lait}\\par "
                              "\\uc0 x\\u8226 9\\b0 y\\par "
                              "Edit me\\par}";
    const auto paragraphs = rtfParagraphs(source);
    ASSERT_EQ(paragraphs.size(), 5); // the picture ends with an empty paragraph
    EXPECT_EQ(paragraphs[2].text, QString::fromUtf8("Café au lait"));
    EXPECT_EQ(paragraphs[4].text, QStringLiteral("Edit me"));
    auto edited = paragraphs;
    edited[2] = testing::with(paragraphs[2], testing::textChange(QStringLiteral("Cafe au laits")));
    edited[3] = testing::with(paragraphs[3], testing::textChange(QString::fromUtf8("x\u20229€1y")));
    edited[4] = testing::with(paragraphs[4], testing::textChange(QStringLiteral("Edited me")));
    const QByteArray saved = rtfSave(source, edited);
    QByteArray expected = source;
    expected.replace("Caf\\u233\\'e9 au {\\b lait}", "Cafe au {\\b laits}");
    expected.replace("x\\u8226 9\\b0 y", "x\\u8226 9\\u8364 1\\b0 y");
    expected.replace("Edit me", "Edited me");
    EXPECT_EQ(saved, expected);
    const auto reread = rtfParagraphs(saved);
    ASSERT_EQ(reread.size(), 5);
    EXPECT_EQ(reread[2].text, QStringLiteral("Cafe au laits"));
    EXPECT_EQ(reread[3].text, QString::fromUtf8("x\u20229€1y"));
    EXPECT_EQ(reread[4].text, QStringLiteral("Edited me"));
}

// A list paragraph's text group resets the paragraph properties inside
// itself only: the paragraph stays in its cell, and an edit of it lands in
// it, not in the cell paragraph before it of the same length.
TEST(RtfFlow, AnEditOfAListParagraphInACellLandsInIt)
{
    // The first two paragraphs both have five characters, "BBBBB" and "xAAAA", where the x comes
    // from the list label's group. Length alone therefore cannot tell which of them an edit
    // belongs to.
    const QByteArray source = "{\\rtf1\\ansi\\trowd\\cellx2000\\cellx4000\\pard\\intbl BBBBB\\par"
                              "{\\listtext\\pard x}AAAA\\par\\intbl CC\\cell\\intbl DD\\cell\\row\\pard after\\par}";
    const auto paragraphs = rtfParagraphs(source);
    ASSERT_EQ(paragraphs.size(), 5);
    EXPECT_EQ(paragraphs[0].text, QStringLiteral("BBBBB"));
    EXPECT_EQ(paragraphs[1].text, QStringLiteral("xAAAA"));
    EXPECT_TRUE(paragraphs[1].inTable);
    auto edited = paragraphs;
    edited[1] = testing::with(paragraphs[1], testing::textChange(QStringLiteral("xAAAA edited")));
    QByteArray expected = source;
    // The added words go after "AAAA", outside the label's group, although the paragraph's text
    // includes the label.
    expected.replace("AAAA\\par", "AAAA edited\\par");
    EXPECT_EQ(rtfSave(source, edited), expected);
}

// Sets any given alignment, not only centre, on the paragraph at index at. The list is taken by
// value, so the caller's list stays as it was and can be used for the next edit. The index must be
// in range.
QList<EditableParagraph> centred(QList<EditableParagraph> paragraphs, int at, ParaAlign align)
{
    ParagraphChanges change;
    change.align = align;
    paragraphs[at] = testing::with(paragraphs[at], change);
    return paragraphs;
}

// Added paragraphs, removed ones and alignments are patched into the bytes
// as they stand, like text: the header, the picture and the fonts stay.
TEST(RtfFlow, StructuralEditsArePatchedIntoTheBytes)
{
    const QByteArray head = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\header Head}";
    // One edit and its result: body follows the shared head, edit turns the paragraphs read into
    // the working list, and expected is the body after saving. The texts and aligns are what the
    // saved bytes must read back as.
    struct Case {
        const char* name;
        QByteArray body;
        std::function<QList<EditableParagraph>(QList<EditableParagraph>)> edit;
        QByteArray expected;
        QStringList texts;
        QList<ParaAlign> aligns;
    };
    auto added = [](int after, const QString& text) {
        return [after, text](QList<EditableParagraph> paragraphs) {
            EditableParagraph paragraph = EditableParagraph::blank();
            paragraph.text = text;
            paragraphs.insert(after + 1, paragraph);
            return paragraphs;
        };
    };
    const ParaAlign start = ParaAlign::start;
    const ParaAlign center = ParaAlign::center;
    // An alignment word holds until the next \pard or alignment word, so changing one paragraph
    // must not move its neighbours. A word that serves only this paragraph is replaced where it
    // stands. When "a" and "b" share one \qc, \ql goes in before the \par of "a" and \qc after it,
    // which leaves "b" centred. With no word at all, \qc goes before the paragraph's \par and \ql
    // after it.
    const Case cases[] = {
        {"added after a paragraph",
         "\\pard\\qc a\\par {\\b b}\\par}",
         added(0, QStringLiteral("new \u20ac")),
         "\\pard\\qc a\\par {\\pard\\plain\\uc1 new \\u8364?\\par}\\qc {\\b b}\\par}",
         {"a", "new \u20ac", "b"},
         {center, start, center}},
        {"added at the start",
         "\\pard {\\b a}\\par}",
         added(-1, QStringLiteral("first")),
         "\\pard {\\b {\\pard\\plain\\uc1 first\\par}a}\\par}",
         {"first", "a"},
         {start, start}},
        {"removed with its break",
         "a\\par {\\pict\\pngblip 89504e470d0a1a0a0000}b{\\b c}\\par d\\par}",
         [](QList<EditableParagraph> p) {
             // Only the words and their \par go. The picture has no characters in the text, so it
             // stays and now stands before "d". The bold group remains as an empty pair, which
             // keeps the braces balanced.
             p.removeAt(1);
             return p;
         },
         "a\\par {\\pict\\pngblip 89504e470d0a1a0a0000}{\\b }d\\par}",
         {"a", "d"},
         {start, start}},
        {"an empty paragraph takes text",
         "a\\par\\par\\par b\\par}",
         [](QList<EditableParagraph> p) {
             // An empty paragraph has no characters to replace, so the text goes in just before
             // its own \par. The space in front ends the previous \par, which would otherwise run
             // on as \parx.
             p[1] = testing::with(p[1], testing::textChange(QStringLiteral("x")));
             return p;
         },
         "a\\par x\\par\\par b\\par}",
         {"a", "x", "", "b"},
         {start, start, start, start}},
        {"alignment word of its own rewritten",
         "\\pard\\qc a\\par\\pard\\qc b\\par}",
         [](auto p) { return centred(p, 0, ParaAlign::start); },
         "\\pard\\ql a\\par\\pard\\qc b\\par}",
         {"a", "b"},
         {start, center}},
        {"shared alignment word kept for the next",
         "\\pard\\qc a\\par b\\par}",
         [](auto p) { return centred(p, 0, ParaAlign::start); },
         "\\pard\\qc a\\ql \\par \\qc b\\par}",
         {"a", "b"},
         {start, center}},
        {"no alignment word",
         "a\\par b\\par c\\par}",
         [](auto p) { return centred(p, 1, ParaAlign::center); },
         "a\\par b\\qc \\par \\ql c\\par}",
         {"a", "b", "c"},
         {start, center, start}},
        {"alignment in a list paragraph",
         "\\pard\\qc{\\listtext\\pard x}a\\par\\pard b\\par}",
         [](auto p) { return centred(p, 0, ParaAlign::start); },
         "\\pard\\ql{\\listtext\\pard x}a\\par\\pard b\\par}",
         {"xa", "b"},
         {start, start}},
        {"added in a list item's place is plain",
         "\\pard\\s1\\ls1\\ilvl0\\outlinelevel0 a\\par b\\par}",
         added(0, QStringLiteral("n")),
         "\\pard\\s1\\ls1\\ilvl0\\outlinelevel0 a\\par {\\pard\\plain\\uc1 n\\par}b\\par}",
         {"a", "n", "b"},
         {start, start, start}},
        {"added inside a cell",
         "\\trowd\\cellx3000\\pard\\intbl a\\par b\\cell\\row\\pard c\\par}",
         added(0, QStringLiteral("n")),
         "\\trowd\\cellx3000\\pard\\intbl a\\par {\\pard\\plain\\intbl\\uc1 n\\par}b\\cell\\row\\pard c\\par}",
         {"a", "n", "b", "c"},
         {start, start, start, start}},
        {"added at the end of a cell",
         "\\trowd\\cellx3000\\cellx6000\\pard\\intbl a\\cell b\\cell\\row\\pard c\\par}",
         added(0, QStringLiteral("n")),
         "\\trowd\\cellx3000\\cellx6000\\pard\\intbl a\\par{\\pard\\plain\\intbl\\uc1 n\\cell}b\\cell\\row\\pard "
         "c\\par}",
         {"a", "n", "b", "c"},
         {start, start, start, start}},
        {"added after a table, past the group its last row ends",
         "\\trowd\\cellx3000\\pard\\intbl a\\cell{\\trowd\\cellx3000\\row}\\pard c\\par}",
         added(0, QStringLiteral("n")),
         "\\trowd\\cellx3000\\pard\\intbl a\\cell{\\trowd\\cellx3000\\row}{\\pard\\plain\\uc1 n\\par}\\pard c\\par}",
         {"a", "n", "c"},
         {start, start, start}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray source = head + c.body;
        const QList<EditableParagraph> working = c.edit(rtfParagraphs(source));
        const QByteArray saved = rtfSave(source, working);
        EXPECT_EQ(saved, head + c.expected) << saved.toStdString();
        // An empty result confirms that the edit was patched and did not cause a rewrite.
        EXPECT_EQ(rtfSaveLosses(source, working), SaveLosses{});
        QStringList texts;
        QList<ParaAlign> aligns;
        // Matching bytes do not show that they mean the right thing, so the saved file is read
        // once more for its texts and alignments.
        for (const auto& p : rtfParagraphs(saved)) {
            texts << p.text;
            aligns << p.align;
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(aligns, c.aligns);
    }
}

// Over files written as word processors write them, every single edit that
// is patched reads back as the working list: the same texts, in order, with
// the alignment asked for.
TEST(RtfFlow, EveryPatchedEditReadsBackAsTheWorkingList)
{
    // The first source has styles, list labels, a field, a note and a table. The second has empty
    // paragraphs, an alignment word in mid-paragraph, a picture and a last paragraph without \par.
    // The third has two fallback characters for each escape and right-to-left text.
    const QByteArray sources[] = {
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Calibri;}{\\f1 Symbol;}}{\\*\\generator w}"
        "{\\header \\pard\\qr Head\\par}\\pard\\plain\\ltrpar\\s1\\qc\\f0\\fs32\\b Title\\par"
        "\\pard\\plain\\ltrpar\\ql\\f0\\fs22 {\\listtext\\pard\\plain\\f1 \\'b7\\tab}First item\\par"
        "{\\listtext\\pard\\plain\\f1 \\'b7\\tab}Second item\\par\\pard\\plain A {\\field{\\*\\fldinst PAGE}{\\fldrslt 3}} "
        "field{\\footnote \\pard Note\\par}.\\par\\trowd\\cellx3000\\cellx6000\\pard\\intbl one\\cell\\pard\\intbl\\qc two\\cell\\row"
        "\\pard After {\\b bold}.\\par}",
        "{\\rtf1\\ansi {\\b Head\\par}\\par\\par body \\qr text\\par\\qc {\\i mid}\\par{\\pict\\pngblip 89504e470d0a1a0a0000}"
        "tail\\par\\pard last}",
        "{\\rtf1\\ansi\\uc2 \\u8364\\'80\\'80 euro\\par\\rtlpar\\qr \\u1488??\\par\\pard\\ltrpar plain\\par}",
    };
    const ParaAlign aligns[] = {ParaAlign::start, ParaAlign::center, ParaAlign::end, ParaAlign::justify};
    for (const QByteArray& source : sources) {
        const auto paragraphs = rtfParagraphs(source);
        QList<std::pair<QString, QList<EditableParagraph>>> edits;
        // Starts at -1 to cover an insertion before the first paragraph, for which there is no
        // paragraph to change. Outside tables each paragraph gets eight edits: one insertion, two
        // texts, four alignments and one removal. The third source has three paragraphs, so it
        // gives 25.
        for (int k = -1; k < paragraphs.size(); ++k) {
            auto added = paragraphs;
            EditableParagraph blank = EditableParagraph::blank();
            blank.text = QStringLiteral("N");
            added.insert(k + 1, blank);
            edits.append({QStringLiteral("add after %1").arg(k), added});
            if (k < 0) {
                continue;
            }
            auto longer = paragraphs;
            longer[k] = testing::with(paragraphs[k], testing::textChange(paragraphs[k].text + QStringLiteral(" x")));
            edits.append({QStringLiteral("append to %1").arg(k), longer});
            auto other = paragraphs;
            other[k] = testing::with(paragraphs[k], testing::textChange(QStringLiteral("Z")));
            edits.append({QStringLiteral("replace %1").arg(k), other});
            for (const ParaAlign align : aligns) {
                edits.append({QStringLiteral("align %1 %2").arg(k).arg(toString(align)), centred(paragraphs, k, align)});
            }
            // Removal is tried only for paragraphs outside tables.
            if (!paragraphs[k].inTable) {
                auto fewer = paragraphs;
                fewer.removeAt(k);
                edits.append({QStringLiteral("remove %1").arg(k), fewer});
            }
        }
        for (const auto& [name, working] : edits) {
            SCOPED_TRACE(source.left(40).toStdString() + " " + name.toStdString());
            // An edit with losses would be saved by a rewrite, which this test does not cover.
            if (rtfSaveLosses(source, working).any()) {
                continue;
            }
            QStringList expected;
            QList<bool> expectedCentred;
            for (const auto& p : working) {
                // Empty paragraphs are left out on both sides, so the comparison covers the
                // paragraphs with text and their order. Alignment is compared as centred or not.
                if (!p.text.isEmpty()) {
                    expected << p.text;
                    expectedCentred << (p.align == ParaAlign::center);
                }
            }
            QStringList texts;
            QList<bool> centredTexts;
            for (const auto& p : rtfParagraphs(rtfSave(source, working))) {
                if (!p.text.isEmpty()) {
                    texts << p.text;
                    centredTexts << (p.align == ParaAlign::center);
                }
            }
            EXPECT_EQ(texts, expected);
            EXPECT_EQ(centredTexts, expectedCentred);
        }
    }
}

// What cannot be patched is rewritten, and the losses say what goes.
TEST(RtfFlow, LossesNameWhatARewriteDrops)
{
    // Holds one of each thing a rewrite can drop. The last paragraph contains an escaped backslash
    // followed by "header", which is plain text and must not be taken for a control word.
    const QByteArray source = "{\\rtf1\\ansi{\\header H}{\\footerr F}{\\*\\bkmkstart m}{\\*\\bkmkend m}"
                              "a{\\footnote n}{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}\\par "
                              "{\\pict\\pngblip 89504e470d0a1a0a0000}\\par b \\\\header\\par}";
    auto paragraphs = rtfParagraphs(source);
    ParagraphChanges bold;
    bold.bold = true;
    auto edited = paragraphs;
    edited[0] = testing::with(paragraphs[0], bold);
    // The flags are given by position, so they depend on the order of the fields in SaveLosses.
    SaveLosses all{true, true, true, true, true, true, true, false};
    EXPECT_EQ(rtfSaveLosses(source, edited), all);
    // Saving the list unchanged loses nothing, however much the source holds.
    EXPECT_EQ(rtfSaveLosses(source, paragraphs), SaveLosses{});
    // Again an escaped backslash before a control word's name, this time "pict". No picture may be
    // reported, only the formatting.
    const QByteArray plain = "{\\rtf1 a\\par b \\\\pict\\par}";
    SaveLosses formatting;
    formatting.formatting = true;
    EXPECT_EQ(rtfSaveLosses(plain, {testing::with(rtfParagraphs(plain)[0], bold)}), formatting);
    // Makes more paragraphs than the reader takes, with a header behind the point where it stops.
    // The change is one of text alone, yet losses are reported, among them the tail and that
    // header, so the search for losses goes on past the paragraphs read.
    QByteArray cut = "{\\rtf1 ";
    for (int i = 0; i < 20100; ++i) {
        cut += "p\\par ";
    }
    cut += "{\\header H}}";
    auto long_ = rtfParagraphs(cut);
    long_[0] = testing::with(long_[0], testing::textChange(QStringLiteral("q")));
    SaveLosses tail;
    tail.formatting = tail.tail = tail.headers = true;
    EXPECT_EQ(rtfSaveLosses(cut, long_), tail);
}

TEST(RtfFlow, KindsColoursDirectionAndEscapes)
{
    EditableParagraph title = EditableParagraph::blank();
    title.text = QStringLiteral("Report");
    title.style = ParaStyle::title;
    EditableParagraph red = EditableParagraph::blank();
    red.text = QStringLiteral("r");
    red.colorArgb = 0xFFFF0000u;
    // Copies red, so its text is "r" as well and only the colour differs.
    EditableParagraph blue = red;
    blue.colorArgb = 0xFF0000FFu;
    EditableParagraph rtl = EditableParagraph::blank();
    rtl.text = QString(QChar(0xF0B7)) + QString::fromUcs4(U"\U0001F600");
    rtl.rtl = true;
    EditableParagraph end = EditableParagraph::blank();
    end.text = QStringLiteral("e");
    end.align = ParaAlign::end;
    // The source has no paragraphs, so all of these are new and the document is written whole.
    const QByteArray written = rtfSave("{\\rtf1 }", {title, red, blue, red, rtl, end});
    // Colours are listed once, in the order of first use. The second red paragraph therefore uses
    // \cf1 again and the table has two entries.
    EXPECT_TRUE(written.startsWith(header + "\\red255\\green0\\blue0;\\red0\\green0\\blue255;}")) << written.toStdString();
    // The right-to-left paragraph has no alignment set by the test and is still written with \qr,
    // because its start is on the right.
    EXPECT_EQ(rtfBodyOf(written), QByteArray("\\pard {\\b\\fs56 Report}\\par\n"
                                          "\\pard {\\cf1 r}\\par\n\\pard {\\cf2 r}\\par\n\\pard {\\cf1 r}\\par\n"
                                          "\\pard\\rtlpar\\qr \\u-3913?\\u-10179?\\u-8704?\\par\n"
                                          "\\pard\\qr e\\par\n"));
    // The title reads back as a title.
    EXPECT_EQ(rtfParagraphs(written)[0].style, ParaStyle::title);
}

TEST(RtfFlow, ChangingTheKindSetsBoldAndSizeOnEverySpan)
{
    // The first paragraph is left alone and has to keep its spans through the rewrite. The second
    // mixes a plain span and one of size 56, to show that both end up the same.
    const QByteArray source = "{\\rtf1 {\\b\\fs56 Big} {\\i x}\\par plain {\\b\\fs56 Title}\\par}";
    auto paragraphs = rtfParagraphs(source);
    ParagraphChanges heading;
    heading.style = ParaStyle::heading2;
    ParagraphChanges body;
    body.style = ParaStyle::body;
    paragraphs[1] = testing::with(paragraphs[1], heading);
    // The new kind is written as \b\fs32 on "plain " and on "Title" alike, replacing the size the
    // latter had.
    EXPECT_EQ(rtfBodyOf(rtfSave(source, paragraphs)),
              QByteArray("\\pard {\\b\\fs56 Big} {\\i x}\\par\n\\pard {\\b\\fs32 plain }{\\b\\fs32 Title}\\par\n"));
    // Going from title to body takes away both the bold and the size, which leaves the words
    // without a group.
    const QByteArray titled = "{\\rtf1 {\\b\\fs56 Big}\\par}";
    EXPECT_EQ(rtfBodyOf(rtfSave(titled, {testing::with(rtfParagraphs(titled)[0], body)})), QByteArray("\\pard Big\\par\n"));
}

TEST(RtfFlow, TablesAreWrittenOnceWithEvenCells)
{
    // One paragraph before, three cells, seven cells and one paragraph after make twelve.
    const QByteArray source = "{\\rtf1 before\\par"
                              "\\trowd\\cellx1\\cellx2\\cellx3 \\intbl a\\cell \\intbl b\\cell \\intbl c\\cell\\row"
                              "\\trowd\\cellx1\\cellx2\\cellx3\\cellx4\\cellx5\\cellx6\\cellx7 \\intbl 1\\cell\\intbl 2\\cell"
                              "\\intbl 3\\cell\\intbl 4\\cell\\intbl 5\\cell\\intbl 6\\cell\\intbl 7\\cell\\row\\pard after\\par}";
    auto paragraphs = rtfParagraphs(source);
    ASSERT_EQ(paragraphs.size(), 12);
    // A new paragraph between two cell paragraphs goes after the table; a
    // cell whose paragraph was removed is written empty.
    EditableParagraph added = EditableParagraph::blank();
    added.text = QStringLiteral("new");
    QList<EditableParagraph> working = paragraphs;
    // The insertion at index 2 moves "b" to 3, so the order of these two calls matters.
    working.insert(2, added);
    working.removeAt(3); // "b"
    const QByteArray body = rtfBodyOf(rtfSave(source, working));
    // Each row is divided evenly over a width of 9000, whatever \cellx values the source had.
    // Three cells end at 3000, 6000 and 9000. Seven are 1285.7 wide, and their ends are rounded
    // from the running total: 1286, 2571, 3857 and so on to exactly 9000. The removed "b" still
    // has its \cell, or "c" would move into the second column.
    EXPECT_TRUE(body.startsWith("\\pard before\\par\n\\trowd\\trgaph108\\cellx3000\\cellx6000\\cellx9000\n"
                                "\\pard\\intbl a\\cell\n\\pard\\intbl \\cell\n\\pard\\intbl c\\cell\n\\row\n"
                                "\\trowd\\trgaph108\\cellx1286\\cellx2571\\cellx3857\\cellx5143\\cellx6429\\cellx7714\\cellx9000\n"))
        << body.toStdString();
    // The new paragraph stands after the last \row, so the table is not split in two.
    EXPECT_TRUE(body.endsWith("\\row\n\\pard new\\par\n\\pard after\\par\n")) << body.toStdString();
}

TEST(RtfFlow, TruncationIsReported)
{
    QByteArray source = "{\\rtf1 ";
    // 20100 paragraphs, a little over the 20000 that are read at most.
    for (int i = 0; i < 20100; ++i) {
        source += "p\\par ";
    }
    source += "}";
    bool truncated = false;
    const auto paragraphs = rtfParagraphs(source, &truncated);
    EXPECT_TRUE(truncated);
    EXPECT_LE(paragraphs.size(), 20000);
    // The flag is still true from the call before, so this also checks that a complete reading
    // sets it back to false.
    rtfParagraphs("{\\rtf1 short\\par}", &truncated);
    EXPECT_FALSE(truncated);
}

} // namespace
} // namespace orvel
