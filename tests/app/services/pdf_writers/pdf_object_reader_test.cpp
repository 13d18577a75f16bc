/*
 * Exercises the PDF lexer on short byte strings and the object reader on whole files built in
 * memory. A file is assembled with PdfSyntax, opened through Open, and then asked for objects, for
 * pages by index, or for a page's box and rotation. Broken input is expected to throw FormatError,
 * input the reader declines Unsupported, and encrypted files Encrypted; the tests compare the
 * messages word for word. Several tests put entries into the open reader's xref by hand, to reach
 * states that a classic table cannot express.
 */
#include "services/pdf_writers/pdf_object_lexer.h"
#include "services/pdf_writers/pdf_object_reader.h"

#include "pdf_syntax_fixture.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include <functional>

namespace orvel {
namespace {

using namespace pdfobj;
using testing::PdfSyntax;
using testing::zlibOf;

// The last argument says that the text is complete, so running out of bytes is a FormatError and
// not a request for more.
Value lex(const QByteArray& text)
{
    Lexer lexer(text.constData(), text.size(), true);
    return lexer.readValue();
}

// A reader over bytes held in memory; keeps the buffer alive with it.
struct Open {
    explicit Open(QByteArray bytes) : data(std::move(bytes)), buffer(&data)
    {
        buffer.open(QIODevice::ReadOnly);
        // The reader is opened inside the constructor, so errors in the file's structure are
        // thrown by creating an Open. That is why tests expecting them wrap the construction
        // itself.
        pdf.emplace(PdfObjectReader::open(&buffer));
    }
    // The order of these members matters: buffer is built on the address of data, and pdf reads
    // through buffer. They are destroyed in reverse, so the reader goes first.
    QByteArray data;
    QBuffer buffer;
    std::optional<PdfObjectReader> pdf;
};

// These bodies fit together only as objects 1, 2 and 3, because their references name those
// numbers.
const QByteArray kCatalog = "<</Type/Catalog/Pages 2 0 R>>";
const QByteArray kOnePage = "<</Type/Pages/Kids[3 0 R]/Count 1>>";
const QByteArray kPage = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>";

QByteArray simplePdf()
{
    PdfSyntax pdf;
    pdf.add(1, kCatalog);
    pdf.add(2, kOnePage);
    pdf.add(3, kPage);
    pdf.table("/Size 4/Root 1 0 R");
    return pdf.out;
}

// The one-page file with more objects added before its table.
std::function<QByteArray()> onePage(std::function<void(PdfSyntax&)> more)
{
    // Returns a function and not the bytes, so a table of cases builds each file only when its
    // turn comes. The callback is captured by copy because it is called after onePage has
    // returned.
    return [more] {
        PdfSyntax pdf;
        pdf.add(1, kCatalog);
        pdf.add(2, kOnePage);
        pdf.add(3, kPage);
        more(pdf);
        pdf.table("/Root 1 0 R");
        return pdf.out;
    };
}

TEST(PdfObjectLexer, KeepsEveryTokenAsWritten)
{
    const Value numbers = lex("[1 2 3]");
    ASSERT_TRUE(numbers.array());
    ASSERT_EQ(numbers.array()->size(), 3u);
    EXPECT_EQ(numbers.array()->at(2).tok()->text, "3");

    // Number, generation and R fold into one reference, so the array has two values and not six.
    const Value refs = lex("[1 0 R 2 0 R]");
    ASSERT_EQ(refs.array()->size(), 2u);
    EXPECT_EQ(refs.array()->at(1).ref()->num, 2);

    EXPECT_EQ(lex("(a (nested) \\) b)").tok()->text, "(a (nested) \\) b)");
    EXPECT_EQ(lex("/A#20B").tok()->text, "/A#20B");
    EXPECT_EQ(lex("<48656C6C6F>").tok()->text, "<48656C6C6F>");

    // Names are not decoded, so #20 stays in the key. The second /Size replaces the value of the
    // first without adding an entry.
    const Value dict = lex("<</A#20B 1/Size 3/Size 4/Last -.5>>");
    ASSERT_TRUE(dict.dict());
    const auto& entries = dict.dict()->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, "A#20B");
    EXPECT_EQ(entries[1].first, "Size"); // a repeated key keeps its first place
    EXPECT_EQ(entries[1].second.tok()->text, "4");
    EXPECT_EQ(*entries[2].second.tok()->asDouble(), -0.5);
    // asInt refuses a fraction and a number too large for its type, giving no value instead of a
    // rounded or wrapped one. asDouble refuses exponents, which PDF numbers do not have.
    EXPECT_FALSE(Tok{"1.5"}.asInt());
    EXPECT_FALSE(Tok{"99999999999999999999"}.asInt());
    EXPECT_FALSE(Tok{"1e5"}.asDouble());
}

TEST(PdfObjectLexer, BadSyntaxFailsClearly)
{
    // Arrays and dictionaries both come under the nesting limit. The last case is also never
    // closed, so its message shows that the limit is reached before the end of the data.
    struct Case {
        QByteArray text;
        const char* message;
    } cases[] = {
        {"[1 2", "Unexpected end of data"},
        {"(open", "Unexpected end of data"},
        {")", "Unexpected delimiter"},
        {"<</A 1>x", "Bad dictionary end"},
        {"<<1 2>>", "Dictionary key is not a name"},
        {QByteArray(10000, '[') + QByteArray(10000, ']'), "Objects nested too deeply"},
        {QByteArray(5000, '<').replace("<", "<</A ") + "1", "Objects nested too deeply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(20).toStdString());
        try {
            lex(c.text);
            ADD_FAILURE() << "no error";
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(PdfObjectLexer, AWindowThatEndsEarlyAsksForMore)
{
    const QByteArray text = "[1 0 R]";
    // The cuts leave 1 to 6 of the 7 bytes. Even a cut after a digit must throw NeedMore, since
    // the number could go on or turn out to begin a reference.
    for (qsizetype cut = 1; cut < text.size(); ++cut) {
        Lexer lexer(text.constData(), cut, false);
        EXPECT_THROW(lexer.readValue(), NeedMore) << cut;
    }
}

TEST(PdfObjectReader, ReadsAClassicFile)
{
    Open open(simplePdf());
    PdfObjectReader& pdf = *open.pdf;
    EXPECT_FALSE(pdf.usesXrefStreams);
    EXPECT_EQ(pdf.size(), 4);
    EXPECT_EQ(pdf.getObject(3).dict()->find("Type")->tok()->text, "/Page");
    // A number the file does not list reads as none and raises no error.
    EXPECT_TRUE(pdf.getObject(9).isNone());
    // Index 5 does not exist; it is simply absent from the result, and page 0 is still found.
    const Walk walk = pdf.pages({0, 5});
    ASSERT_EQ(walk.pages.size(), 1u);
    EXPECT_EQ(walk.pages.at(0).num, 3);
    const auto [box, rotation] = pdf.geometry(walk.pages.at(0));
    EXPECT_EQ(box, (Box{0, 0, 612, 792}));
    EXPECT_EQ(rotation, 0);
}

TEST(PdfObjectReader, AReferenceJustPastTheFirstWindowIsStillAReference)
{
    PdfSyntax pdf;
    pdf.add(1, kCatalog);
    pdf.add(2, kOnePage);
    pdf.add(3, kPage);
    const QByteArray head = "4 0 obj\n[(";
    // The head is 10 bytes, the padding 4080 and ") 7 0 " is 6, which makes 4096 before the R. A
    // lexer that settled for what it had would return 7 and 0 as two numbers and the array would
    // have three items.
    const QByteArray padding(4096 - head.size() - 6, 'x'); // "R" lands at byte 4097 of the object
    pdf.add(4, "[(" + padding + ") 7 0 R]");
    pdf.add(7, "<</Ok true>>");
    pdf.table("/Size 8/Root 1 0 R");
    Open open(pdf.out);
    const Value array = open.pdf->getObject(4);
    ASSERT_TRUE(array.array());
    ASSERT_EQ(array.array()->size(), 2u);
    ASSERT_TRUE(array.array()->at(1).ref());
    EXPECT_EQ(array.array()->at(1).ref()->num, 7);
}

TEST(PdfObjectReader, StreamDataStartsAfterTheLineEnd)
{
    // An uncompressed object stream is read from where its data begin; one
    // byte off and its object is not found.
    for (const QByteArray& eol : {QByteArray("\r\n"), QByteArray("\r"), QByteArray("  \n")}) {
        SCOPED_TRACE(eol.toHex().toStdString());
        PdfSyntax pdf;
        pdf.add(1, kCatalog);
        pdf.add(2, kOnePage);
        pdf.add(3, kPage);
        // The body is written by hand to control the bytes after "stream". "5 0 (x)" is 7 bytes,
        // and /First 4 skips the pair "5 0 " to reach the object.
        pdf.add(4, "<</Type/ObjStm/N 1/First 4/Length 7>>stream" + eol + "5 0 (x)\nendstream");
        pdf.table("/Root 1 0 R");
        Open open(pdf.out);
        // Says that object 5 is item 0 of object stream 4. A classic table has no entry of this
        // kind, so it is set after opening.
        open.pdf->xref[5] = Entry{2, 4, 0};
        EXPECT_EQ(open.pdf->getObject(5).tok()->text, "(x)");
    }
}

TEST(PdfObjectReader, ReadsCrossReferenceStreamsWithPredictorsAndObjectStreams)
{
    for (const bool predictor : {false, true}) {
        for (const bool index : {false, true}) {
            PdfSyntax pdf;
            pdf.add(1, kCatalog);
            // Both page tree objects are in the object stream, so the walk succeeds only if
            // compressed entries are followed.
            pdf.addObjectStream(5, {{2, kOnePage}, {3, kPage}});
            pdf.xrefStream(6, "/Root 1 0 R/ID[<01><02>]", predictor, index);
            Open open(pdf.out);
            EXPECT_TRUE(open.pdf->usesXrefStreams);
            const Walk walk = open.pdf->pages({0});
            ASSERT_EQ(walk.pages.size(), 1u) << predictor << index;
            EXPECT_EQ(walk.pages.at(0).num, 3);
            EXPECT_TRUE(open.pdf->trailer.contains("ID"));
            // The highest number is the cross-reference stream's own, 6, so the size is 7.
            EXPECT_EQ(open.pdf->size(), 7);
        }
    }
}

TEST(PdfObjectReader, PngPredictorRowsAndWidthsAsWritten)
{
    // /W [1 2 1]: 4-byte entries; /Predictor 12 with /Columns 4 reads rows of 5
    // bytes and drops a partial last row.
    PdfSyntax pdf;
    const qint64 catalog = pdf.add(1, kCatalog);
    const qint64 pages = pdf.add(2, kOnePage);
    const qint64 page = pdf.add(3, kPage);
    const qint64 x = pdf.out.size();
    QByteArray rows;
    // A row is one PNG filter byte, 0 for none, and then a 4-byte entry: type, two offset bytes
    // with the high one first, and generation. The last pair is the cross-reference stream itself,
    // object 4.
    for (const auto& [type, offset] : std::vector<std::pair<int, qint64>>{{0, 0}, {1, catalog}, {1, pages}, {1, page}, {1, x}}) {
        rows += char(0);
        rows += char(type);
        rows += char((offset >> 8) & 0xFF);
        rows += char(offset & 0xFF);
        rows += char(0);
    }
    // The length is given because the literal begins with a zero byte, which would otherwise end
    // it at once.
    rows += QByteArray("\x00\x01", 2); // partial row
    pdf.addStream(4, "/Type/XRef/Size 5/W[1 2 1]/Root 1 0 R/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 4>>",
                  zlibOf(rows));
    pdf.out += "startxref\n" + QByteArray::number(x) + "\n%%EOF\n";
    Open open(pdf.out);
    EXPECT_EQ(open.pdf->pages({0}).pages.at(0).num, 3);

    // The space after the 2 keeps the text the same length, so no byte after it moves and the
    // predictor is the only difference.
    const QByteArray tiff = QByteArray(pdf.out).replace("/Predictor 12", "/Predictor 2 ");
    EXPECT_THROW(Open{tiff}, Unsupported);
}

TEST(PdfObjectReader, ChainsEndAtLoopsAndEncryptionAnywhereIsFound)
{
    // Two sections whose /Prev point at each other.
    PdfSyntax pdf;
    pdf.add(1, kCatalog);
    pdf.add(2, kOnePage);
    pdf.add(3, kPage);
    // Taken just before the table is appended, so /Prev leads back to a section already read. The
    // reader has to stop there and still use the entries it has.
    const qint64 first = pdf.out.size();
    pdf.table("/Size 4/Root 1 0 R/Prev " + QByteArray::number(first));
    Open looped(pdf.out);
    EXPECT_EQ(looped.pdf->pages({0}).pages.size(), 1u);

    PdfSyntax older;
    older.add(1, kCatalog);
    older.add(2, kOnePage);
    older.add(3, kPage);
    // Only the older trailer has /Encrypt. The newest one looks plain, so the reader must check
    // the trailers it reaches through /Prev as well.
    const qint64 x1 = older.table("/Size 4/Root 1 0 R/Encrypt<</Filter/Standard>>");
    older.table("/Size 4/Root 1 0 R/Prev " + QByteArray::number(x1));
    EXPECT_THROW(Open{older.out}, Encrypted);
}

TEST(PdfObjectReader, HybridTableEntriesWinOverTheStream)
{
    PdfSyntax pdf;
    pdf.add(1, kCatalog);
    pdf.add(2, kOnePage);
    pdf.add(3, kPage);
    // Object 4 really exists in this stream, and the cross-reference stream lists it. The table
    // marks it free, and that entry must hide it.
    pdf.addObjectStream(5, {{4, "<</Hidden true>>"}});
    const qint64 stream = pdf.xrefStream(6, "/Root 1 0 R", false, true, false);
    pdf.free(4);
    pdf.free(6);
    pdf.table("/Size 7/Root 1 0 R/XRefStm " + QByteArray::number(stream));
    Open open(pdf.out);
    EXPECT_FALSE(open.pdf->usesXrefStreams);
    EXPECT_TRUE(open.pdf->getObject(4).isNone());
}

TEST(PdfObjectReader, PageTreeAndGeometryRules)
{
    // The two bodies become objects 2 and 3; further ones are numbered from 4, so a body can refer
    // to them as 4 0 R and so on.
    auto fileWith = [](const QByteArray& pagesBody, const QByteArray& pageBody, QList<QByteArray> more = {}) {
        PdfSyntax pdf;
        pdf.add(1, kCatalog);
        pdf.add(2, pagesBody);
        pdf.add(3, pageBody);
        for (qsizetype i = 0; i < more.size(); ++i) {
            pdf.add(4 + i, more[i]);
        }
        pdf.table("/Root 1 0 R");
        return pdf.out;
    };
    // A node without /Kids is a page whatever its /Type says.
    {
        // The box is given with its corners swapped and comes back sorted; -90 is brought into
        // range as 270.
        Open open(fileWith(kOnePage, "<</Type/Pages/MediaBox[612 792 0 0]/Rotate -90>>"));
        const Walk walk = open.pdf->pages({0});
        ASSERT_EQ(walk.pages.size(), 1u);
        const auto [box, rotation] = open.pdf->geometry(walk.pages.at(0));
        EXPECT_EQ(box, (Box{0, 0, 612, 792}));
        EXPECT_EQ(rotation, 270);
    }
    // Inherited boxes, a crop box that does not overlap, rotation by reference.
    {
        // The page has neither /MediaBox nor /Rotate of its own, so both come from the parent. The
        // crop box lies wholly outside the media box, so the media box is used.
        Open open(fileWith("<</Type/Pages/Kids[3 0 R]/MediaBox[0 0 500 500]/Rotate 4 0 R>>",
                           "<</Type/Page/CropBox[600 600 700 700]>>", {"180"}));
        const auto [box, rotation] = open.pdf->geometry(open.pdf->pages({0}).pages.at(0));
        EXPECT_EQ(box, (Box{0, 0, 500, 500}));
        EXPECT_EQ(rotation, 180);
    }
    // inWalk tells which call must refuse the file: pages() for a bad tree, geometry() for a bad
    // page. The tree cases are a kid written inline, the same kid twice, a node that is its own
    // kid and a /Kids that is no array.
    struct Refused {
        QByteArray pages;
        QByteArray page;
        const char* reason;
        bool inWalk;
    } refused[] = {
        {"<</Kids[<</Type/Page>>]>>", kPage, "page tree", true},
        {"<</Kids[3 0 R 3 0 R]>>", kPage, "page tree", true},
        {"<</Kids[2 0 R]>>", kPage, "page tree", true},
        {"<</Kids 7>>", kPage, "/Kids", true},
        {kOnePage, "<</Type/Page/MediaBox[0 0 612 792]/Rotate 45>>", "odd /Rotate", false},
        {kOnePage, "<</Type/Page>>", "no /MediaBox", false},
        {kOnePage, "<</Type/Page/MediaBox[0 0 0 792]>>", "empty page box", false},
        {kOnePage, "<</Type/Page/MediaBox[0 0 612]>>", "number array", false},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.reason);
        Open open(fileWith(r.pages, r.page));
        try {
            // Page 1 is asked for too, so that the walk has to go on past the first kid; the
            // repeated kid is the second one.
            const Walk walk = open.pdf->pages({0, 1});
            ASSERT_FALSE(r.inWalk) << "walk succeeded";
            open.pdf->geometry(walk.pages.at(0));
            ADD_FAILURE() << "no error";
        } catch (const Unsupported& e) {
            EXPECT_STREQ(e.what(), r.reason);
        }
    }
}

TEST(PdfObjectReader, ReferenceChainsEndAfterSixteenSteps)
{
    PdfSyntax pdf;
    pdf.add(1, kCatalog);
    pdf.add(2, kOnePage);
    pdf.add(3, kPage);
    // Objects 10 to 26 each hold only a reference to the next, and 27 holds the string. From 12
    // the references run 12 to 27, which is 16; from 11 there is one more.
    for (int n = 10; n < 27; ++n) {
        pdf.add(n, QByteArray::number(n + 1) + " 0 R");
    }
    pdf.add(27, "(end)");
    pdf.table("/Root 1 0 R");
    Open open(pdf.out);
    EXPECT_EQ(open.pdf->deref(Ref{12, 0}).tok()->text, "(end)"); // 16 references
    EXPECT_THROW(open.pdf->deref(Ref{11, 0}), FormatError);      // a 17th
}

// Hostile files end in the reader's error, never a hang, crash or runaway memory.
TEST(PdfObjectReader, HostileFilesFailWithTheirErrors)
{
    // A case without a use function must already fail on opening. The others must open and fail in
    // use, which may first alter the reader's xref.
    struct Case {
        const char* name;
        std::function<QByteArray()> make;
        std::function<void(PdfObjectReader&)> use;
        const char* message;
    };
    const auto walk = [](PdfObjectReader& pdf) { pdf.pages({0}); };
    const auto object5 = [](PdfObjectReader& pdf) { pdf.getObject(5); };
    // Object 5 as if the table listed it inside object stream 4.
    const auto object5InStream4 = [](PdfObjectReader& pdf) {
        pdf.xref[5] = Entry{2, 4, 0};
        pdf.getObject(5);
    };
    const Case cases[] = {
        {"too small", [] { return QByteArray("%PDF-1.4\n"); }, {}, "Too small for a PDF"},
        {"no startxref", [] { return QByteArray(100, ' '); }, {}, "No startxref"},
        {"startxref without digits", [] { return QByteArray(100, ' ') + "startxref\nabc\n%%EOF"; }, {},
         "Bad startxref"},
        {"offset past the end", [] { return QByteArray(100, ' ') + "startxref\n99999\n%%EOF"; }, {},
         "Cross-reference offset past the end"},
        {"table without trailer",
         [] { return QByteArray("%PDF-1.4\nxref\n0 1\n0000000000 65535 f \n") + "startxref\n9\n%%EOF"; }, {},
         "Cross-reference table has no trailer"},
        {"table cut short",
         [] { return QByteArray("%PDF-1.4\nxref\n0 3\n0000000000 65535 f \ntrailer<<>>\nstartxref\n9\n%%EOF"); },
         {}, "Cross-reference table is cut short"},
        {"absurd /W",
         [] {
             PdfSyntax pdf;
             pdf.add(1, kCatalog);
             // The data is a single byte, yet the expected message is about /W: the widths are
             // checked before the data is measured against them.
             const qint64 x = pdf.addStream(2, "/Type/XRef/Size 3/W[1 4000000000 2]/Root 1 0 R", "x");
             pdf.out += "startxref\n" + QByteArray::number(x) + "\n%%EOF\n";
             return pdf.out;
         },
         {}, "Bad /W"},
        {"xref stream cut short",
         [] {
             PdfSyntax pdf;
             pdf.add(1, kCatalog);
             // The /Size asks for a billion entries of 7 bytes and the data holds 10 bytes. The
             // reader must notice the shortage and not make room for what is claimed.
             const qint64 x = pdf.addStream(2, "/Type/XRef/Size 1000000000/W[1 4 2]/Root 1 0 R", "abcdefghij");
             pdf.out += "startxref\n" + QByteArray::number(x) + "\n%%EOF\n";
             return pdf.out;
         },
         {}, "Xref stream is cut short"},
        {"a million objects in an object stream",
         onePage([](PdfSyntax& pdf) {
             // /N claims a million pairs of numbers but the data holds two at most, so reading
             // them runs out of bytes.
             pdf.addStream(4, "/Type/ObjStm/N 1000000/First 4", "5 0 6 12");
         }),
         object5InStream4,
         "Unexpected end of data"},
        {"length past the end",
         onePage([](PdfSyntax& pdf) {
             pdf.add(5, "<</Type/ObjStm/N 1/First 4/Length 999999>>\nstream\nabc\nendstream");
         }),
         [](PdfObjectReader& pdf) {
             pdf.xref[6] = Entry{2, 5, 0};
             pdf.getObject(6);
         },
         "Bad stream length"},
        {"dictionaries 10,000 deep",
         onePage([](PdfSyntax& pdf) {
             // Each level is closed again below, which leaves the depth as the only thing wrong.
             QByteArray deep;
             for (int i = 0; i < 10000; ++i) {
                 deep += "<</A ";
             }
             pdf.add(5, deep + "1" + QByteArray(10000, '>').replace(">", ">>"));
         }),
         object5, "Objects nested too deeply"},
        {"object stream whose length lies inside itself",
         onePage([](PdfSyntax& pdf) {
             // The length is in object 5, and the xref entry set by object5InStream4 puts object 5
             // inside this very stream. Reading the length would mean reading the stream first, so
             // the reader has to detect the circle and not recurse.
             pdf.add(4, "<</Type/ObjStm/N 1/First 4/Length 5 0 R>>\nstream\n5 0 9\nendstream");
         }),
         object5InStream4,
         "Object stream refers to itself"},
        {"bad compressed stream",
         onePage([](PdfSyntax& pdf) {
             pdf.addStream(4, "/Type/ObjStm/N 1/First 4/Filter/FlateDecode", "not zlib at all");
         }),
         object5InStream4,
         "Bad compressed stream"},
        {"wrong object at the offset",
         onePage([](PdfSyntax&) {}),
         [](PdfObjectReader& pdf) {
             // Object 5 now has object 3's offset, so the header found there carries the wrong
             // number.
             pdf.xref[5] = pdf.xref[3];
             pdf.getObject(5);
         },
         "Cross-reference points at the wrong object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Opening is inside the try as well, so one handler checks errors from opening and
            // from use.
            Open open(c.make());
            if (c.use) {
                c.use(*open.pdf);
            }
            ADD_FAILURE() << "no error";
        } catch (const FormatError& e) {
            EXPECT_STREQ(e.what(), c.message);
        } catch (const Unsupported& e) {
            ADD_FAILURE() << "unsupported: " << e.what();
        }
    }

    // A page tree that loops back to its root.
    PdfSyntax loop;
    // The loop passes through a second node, so comparing a kid with its direct parent would not
    // catch it. It stands apart from the cases above because the error is Unsupported and not
    // FormatError.
    loop.add(1, kCatalog);
    loop.add(2, "<</Type/Pages/Kids[4 0 R]>>");
    loop.add(4, "<</Type/Pages/Kids[2 0 R]>>");
    loop.table("/Root 1 0 R");
    Open open(loop.out);
    EXPECT_THROW(walk(*open.pdf), Unsupported);
}

} // namespace
} // namespace orvel
