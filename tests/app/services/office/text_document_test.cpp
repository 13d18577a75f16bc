/*
 * Checks how the raw bytes of a file become a document ready to show, first one pure step at a
 * time and then through loadTextDocument on real files. The pure tests go from bytes to text, from
 * text to lines, then to the shaping of Markdown, JSON and delimited rows, and end with direction
 * and font choice. The fixture tests write bytes into a temporary directory, run the loading task
 * to its end and look at the lines, rows and partial flag that come back.
 */
#include "core/app_exception.h"
#include "services/office/text_document.h"
#include "services/office/office_loaders.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using namespace orvel::testing;

TEST(TextDecoding, MarksUtf8AndLatin1)
{
    EXPECT_EQ(decodeTextBytes("\xFF\xFE"), "");
    // UTF-16 holds zero bytes, so the length is passed along; a plain literal would end at the
    // first zero. After the mark, 41 00 gives "A" and the odd fifth byte, half a unit, is dropped.
    EXPECT_EQ(decodeTextBytes(QByteArray("\xFF\xFE\x41\x00\x42", 5)), "A");
    EXPECT_EQ(decodeTextBytes(QByteArray("\xFE\xFF\x00\x41", 4)), "A");
    EXPECT_EQ(decodeTextBytes("\xEF\xBB\xBFhi"), "hi");
    // Two bytes of the three-byte UTF-8 mark are neither a mark nor valid UTF-8, so each byte
    // becomes one Latin-1 character.
    EXPECT_EQ(decodeTextBytes("\xEF\xBB"), QString(QChar(0xEF)) + QChar(0xBB));
    EXPECT_EQ(decodeTextBytes("caf\xC3\xA9"), QString::fromUtf8("café"));
    EXPECT_EQ(decodeTextBytes("caf\xE9"), QString::fromLatin1("caf\xE9"));
    // A cut inside a three-byte character loses those bytes, not the encoding.
    EXPECT_EQ(decodeTextBytes("ab\xE2\x82", true), "ab");
    // 0xE9 opens a three-byte sequence in UTF-8. With the cut flag it counts as an unfinished
    // character and goes; without the flag, as in "caf\xE9" above, the same byte is a Latin-1
    // letter.
    EXPECT_EQ(decodeTextBytes("ab\xE9", true), "ab");
    EXPECT_EQ(decodeTextBytes("ab\xE2\x82\xAC", true), QString::fromUtf8("ab€"));

    // Legacy means no byte order mark and not valid UTF-8. There is no allowance for a cut here:
    // "ab\xE2\x82" is legacy, though decoding with the cut flag accepts it.
    EXPECT_FALSE(isLegacyEncodedText(""));
    EXPECT_FALSE(isLegacyEncodedText("\xFF\xFE\xE9"));
    EXPECT_TRUE(isLegacyEncodedText("\xE9"));
    EXPECT_TRUE(isLegacyEncodedText("ab\xE2\x82"));
}

TEST(TextLines, SplitsAndCutsLongLines)
{
    // A CR LF pair is one break, and a lone CR or LF is one too. The blank line in the middle
    // stays, but the break at the very end opens no further line.
    EXPECT_EQ(splitTextLines("a\r\nb\rc\n\nd\n"), (QStringList{"a", "b", "c", "", "d"}));
    EXPECT_TRUE(splitTextLines("").isEmpty());
    // Lines are cut every 2000 UTF-16 units, so 4500 gives 2000, 2000 and 500.
    const QStringList pieces = splitTextLines(QString(4500, 'x'));
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(pieces[2].size(), 500);
    // The emoji takes units 1999 and 2000, so a cut at 2000 would part its surrogates. The first
    // piece ends one unit early instead, and the pair moves whole into the second.
    QString surrogate = QString(1999, 'x') + QString::fromUcs4(U"\U0001F600") + "yy";
    const QStringList kept = splitTextLines(surrogate);
    EXPECT_EQ(kept[0].size(), 1999);
    EXPECT_EQ(kept[1], QString::fromUcs4(U"\U0001F600") + "yy");
}

TEST(TextMarkdown, ReducesToPlainText)
{
    // The input collects the confusable forms: a link whose text equals its target is shown once,
    // underscores inside a word are no emphasis, "* * *" is a rule and not a list item, and "#
    // kept" stays because it stands in a code fence, whose own marker lines vanish.
    const QString md = "# Title ##\n  - item\n> quoted\n[same](same) and [text](http://a.b \"t\")\n**strong** *em* snake_case_word\n"
                       "* * *\n```\n# kept\n```\n~~gone~~ `code` ![alt](x.png)";
    EXPECT_EQ(markdownToPlainText(md), QString::fromUtf8("Title\n  • item\n│ quoted\nsame and text (http://a.b)\nstrong em snake_case_word\n"
                                                         "────────────\n# kept\ngone code alt"));
}

TEST(TextJson, ReindentsKeepingOrder)
{
    // The keys are out of alphabetical order on purpose: QJsonObject would sort them, so "b"
    // before "a" shows that the text's own order is kept. Empty containers stay on one line.
    EXPECT_EQ(prettyJson("{\"b\":1,\"a\":[true,null,{}],\"c\":[]}"),
              "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    null,\n    {}\n  ],\n  \"c\": []\n}");
    // Each of these must give no result at all, including empty text and a second value after a
    // complete one ("1 2").
    for (const char* bad : {"{", "{\"a\" 1}", "[1,]", "tru", "1 2", "\"\\x\"", ""}) {
        EXPECT_FALSE(prettyJson(bad)) << bad;
    }
    EXPECT_TRUE(prettyJson(QString(50, '[') + QString(50, ']')));
    // No recursion, and no output that grows with the square of the depth:
    // such a text is shown as it is.
    EXPECT_FALSE(prettyJson(QString(100000, '[') + QString(100000, ']')));
}

TEST(TextDelimited, GuessesAndParses)
{
    // The commas stand inside quotes, so the semicolon is expected to win. For a .TSV name the tab
    // is chosen even when the text holds only commas.
    EXPECT_EQ(detectDelimiter("a;\"x,y,z\";b\nc", ".csv"), ";");
    EXPECT_EQ(detectDelimiter("a|b,c", ".csv"), ",");
    EXPECT_EQ(detectDelimiter("a,b,c", ".TSV"), "\t");
    EXPECT_EQ(detectDelimiter("abc", ".csv"), ",");
    // A blank line between rows is a row with one empty field, while a final line break adds no
    // row.
    EXPECT_EQ(parseDelimited("a,b\n\nc", ",").first, (QList<QStringList>{{"a", "b"}, {""}, {"c"}}));
    EXPECT_EQ(parseDelimited("a\r\n", ",").first, (QList<QStringList>{{"a"}}));
    EXPECT_EQ(parseDelimited("\"say \"\"hi\"\"\",x", ",").first, (QList<QStringList>{{"say \"hi\"", "x"}}));
    // A quote that is never closed runs to the end of the input and takes the comma and the line
    // break with it.
    EXPECT_EQ(parseDelimited("\"open,\nrest", ",").first, (QList<QStringList>{{"open,\nrest"}}));
    // Parsing stops at 5000 rows, and the second member of the pair tells that rows were left out.
    // Blank lines after the 5000th row, as in the next case, do not set it.
    const auto capped = parseDelimited(QString("r\n").repeated(6000), ",");
    EXPECT_EQ(capped.first.size(), 5000);
    EXPECT_TRUE(capped.second);
    const auto exact = parseDelimited(QString("r\n").repeated(5000) + "\n  \n", ",");
    EXPECT_FALSE(exact.second);
}

TEST(TextDirection, FirstStrongCharacterDecides)
{
    EXPECT_EQ(directionOfText(u"12 \u05D0\u05D1"), TextDirection::rightToLeft);
    EXPECT_EQ(directionOfText(u"- abc \u05D0"), TextDirection::leftToRight);
    // Arabic-Indic digits decide the direction here, unlike the ASCII digits above, which are
    // passed over; the Latin letters after them come too late.
    EXPECT_EQ(directionOfText(u"\u0661\u0662 abc"), TextDirection::rightToLeft);
    EXPECT_EQ(directionOfText(u"12, 34!"), std::nullopt);
    EXPECT_TRUE(usesMonospace(DocumentType::text, "a.log"));
    EXPECT_FALSE(usesMonospace(DocumentType::text, "a.TXT"));
    EXPECT_FALSE(usesMonospace(DocumentType::markdown, "a.md"));
}

class TextLoading : public TempDirTest {
protected:
    // The QFile is destroyed on return, which flushes and closes it, so a load that follows sees
    // all the bytes. ASSERT_TRUE needs a void function and leaves only this helper, not the
    // calling test.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(TextLoading, ReadsAtMostTwoMebibytes)
{
    // 2097152 is 2 * 1024 * 1024. A file of exactly that size is complete; one byte more makes the
    // document partial.
    write("exact.txt", QByteArray(2097152, 'a'));
    write("over.txt", QByteArray(2097153, 'a'));
    const TextDocument exact = runTask(loadTextDocument(path("exact.txt")));
    EXPECT_FALSE(exact.partial);
    const TextDocument over = runTask(loadTextDocument(path("over.txt")));
    EXPECT_TRUE(over.partial);
    // The text has no line break, so it arrives cut into many pieces; their sizes must add up to
    // the limit, with the extra byte gone.
    qsizetype shown = 0;
    for (const auto& line : over.lines) {
        shown += line.size();
    }
    EXPECT_EQ(shown, 2097152);
    EXPECT_THROW(runTask(loadTextDocument(path("missing.txt"))), FileSystemError);
}

TEST_F(TextLoading, TypesShapeTheDocument)
{
    write("a.csv", "x;y\n1;2\n");
    write("a.json", "{\"k\":1}");
    write("bad.json", "{oops");
    write("a.md", "# Head");
    // A delimited file fills rows and leaves lines empty. JSON is reindented into lines, and JSON
    // that does not parse falls back to its text as written.
    const TextDocument csv = runTask(loadTextDocument(path("a.csv")));
    EXPECT_EQ(csv.type, DocumentType::csv);
    EXPECT_TRUE(csv.lines.isEmpty());
    EXPECT_EQ(*csv.rows, (QList<QStringList>{{"x", "y"}, {"1", "2"}}));
    EXPECT_EQ(runTask(loadTextDocument(path("a.json"))).lines, (QStringList{"{", "  \"k\": 1", "}"}));
    EXPECT_EQ(runTask(loadTextDocument(path("bad.json"))).lines, QStringList{"{oops"});
    EXPECT_EQ(runTask(loadTextDocument(path("a.md"))).lines, QStringList{"Head"});
}

// A quoted field may hold line breaks of any kind: it stays one field of one
// row, in a file as a spreadsheet program writes it.
TEST_F(TextLoading, AQuotedLineBreakStaysInsideItsField)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QList<QStringList> rows;
    };
    // Breaks inside quotes come back unchanged, CR LF included. The mark in bom.csv must go before
    // parsing, or the first quote would not open its field. In first.csv the first line ends
    // inside a quote, yet the comma must still be found.
    const Case cases[] = {
        {"lf.csv",
         "name,note\nAnn,\"line one\nline two\"\nBob,short\n",
         {{"name", "note"}, {"Ann", "line one\nline two"}, {"Bob", "short"}}},
        {"crlf.csv",
         "name,note\r\nAnn,\"line one\r\nline two\"\r\nBob,short\r\n",
         {{"name", "note"}, {"Ann", "line one\r\nline two"}, {"Bob", "short"}}},
        {"bom.csv", "\xEF\xBB\xBF\"a\nb\";c\r\nd;e", {{"a\nb", "c"}, {"d", "e"}}},
        {"first.csv", "\"head\ner\",x\n1,2\n", {{"head\ner", "x"}, {"1", "2"}}},
        {"tab.tsv", "a\t\"b\n\nc\"\td\n", {{"a", "b\n\nc", "d"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.bytes);
        const TextDocument document = runTask(loadTextDocument(path(c.name)));
        // Rows are optional, so this check has to come before the dereference below.
        ASSERT_TRUE(document.rows);
        EXPECT_EQ(*document.rows, c.rows);
    }
}

} // namespace
} // namespace orvel
