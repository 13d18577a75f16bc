// The invisible text layer the writer adds is read back by MuPDF, the
// engine's library: the same characters in the same order, in the boxes the
// runs were laid out in, whatever the script.
#include "services/pdf_writers/pdf_image_writer.h"

#include "support/image_pdf_fixture.h"
#include "support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
}

namespace orvel {
namespace {

// One extracted line. The box is in MuPDF's page space, in points with y growing downwards from
// the top, so it compares directly with a run's left, top, width and height.
struct FoundLine {
    QString text;
    fz_rect box;
};

// What one reading of a file gave, lines grouped by page. An empty error means that the reading
// reached its end; after a failure, pages holds just those finished before it.
struct FoundText {
    std::vector<std::vector<FoundLine>> pages;
    std::vector<std::string> warnings;
    std::string error;
};

// The user pointer is the FoundText registered along with this callback. The message is copied
// into a string, as the pointer is only good during the call.
void keepWarning(void* user, const char* message) { static_cast<FoundText*>(user)->warnings.emplace_back(message); }

// The lines of every page as MuPDF's text extraction sees them, with the
// engine's options, and whatever MuPDF warned about while reading.
FoundText textOf(const QString& path)
{
    // The context keeps this address for its warnings, so found is declared first and the context
    // is dropped before it is returned.
    FoundText found;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_set_warning_callback(ctx, keepWarning, &found);
    fz_register_document_handlers(ctx);
    // volatile: fz_try is setjmp-based and these change inside it.
    fz_document* volatile doc = nullptr;
    // Starts as null so that the cleanup can drop it even when opening the document failed;
    // MuPDF's drop functions accept null.
    fz_stext_page* volatile text = nullptr;
    // Do not return from inside this block: fz_try pushes an entry on the context's error stack,
    // and leaving early would skip both the pop and the cleanup in fz_always.
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, QFile::encodeName(path).constData());
        const int count = fz_count_pages(ctx, doc);
        for (int i = 0; i < count; ++i) {
            text = fz_new_stext_page_from_page_number(ctx, doc, i, nullptr);
            std::vector<FoundLine> lines;
            for (fz_stext_block* b = text->first_block; b; b = b->next) {
                // Lines hang off the text member of the block's union, which is meaningful for
                // text blocks only.
                if (b->type != FZ_STEXT_BLOCK_TEXT) {
                    continue;
                }
                for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
                    FoundLine line{QString(), l->bbox};
                    for (fz_stext_char* c = l->first_char; c; c = c->next) {
                        // MuPDF gives whole code points. Going through fromUcs4 turns one beyond
                        // the BMP, such as U+1F600, into the surrogate pair that QString needs.
                        const char32_t rune = char32_t(c->c);
                        line.text.append(QString::fromUcs4(&rune, 1));
                    }
                    lines.push_back(line);
                }
            }
            found.pages.push_back(lines);
            fz_drop_stext_page(ctx, text);
            // Cleared after the drop, or an error on the next page would make fz_always drop the
            // same page twice.
            text = nullptr;
        }
        // MuPDF holds back repeats of a warning and reports their number on a flush, so this
        // brings the last ones into found.
        fz_flush_warnings(ctx);
    }
    fz_always(ctx)
    {
        fz_drop_stext_page(ctx, text);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        // Copied into a std::string here because the message belongs to the context, which is
        // dropped next.
        found.error = fz_caught_message(ctx);
    }
    fz_drop_context(ctx);
    return found;
}

struct LayerCase {
    const char* script;
    QStringList runs; // one line each
    bool unicodeFont; // false: the runs fit WinAnsi and stay in Helvetica
};

// The index is also the page number. The order counts too: the pages share one set of font codes,
// so moving a case changes the bytes written, though not the text that should be read back.
const LayerCase layerCases[] = {
    {"Latin with accents", {QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e \u2013 na\u00efve fa\u00e7ade, \u0152uvre \u20ac5")}, false},
    {"Greek", {QStringLiteral("\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5")}, true},
    {"Cyrillic", {QStringLiteral("\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u0431\u0443\u043b\u043e\u043a")}, true},
    {"Arabic, in logical order", {QStringLiteral("\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 123")}, true},
    {"Hindi", {QStringLiteral("\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e")}, true},
    {"Chinese and Japanese", {QStringLiteral("\u4f60\u597d\u4e16\u754c\u3002\u3053\u3093\u306b\u3061\u306f")}, true},
    {"beyond the BMP", {QString::fromUcs4(U"\U0001F600 \U00020000\U0002A6D6 ok")}, true},
    {"Latin and Greek lines on one page", {QStringLiteral("plain words"), QStringLiteral("\u03b1\u03b2\u03b3 \u00e9")}, true},
};

// Where the runs are laid out, measured from the top left corner. With a gap of 40 and a height of
// 20, a second run covers 140 to 160 and stays clear of the first, at 100 to 120, so the two are
// read as separate lines.
constexpr double runLeft = 50;
constexpr double runTop = 100;
constexpr double runWidth = 300;
constexpr double runHeight = 20;
constexpr double lineGap = 40;

// Gives the same page each time for the same case, which lets the test build the pages again and
// compare them with the streamed file byte for byte.
PdfImagePage layerPage(const LayerCase& c)
{
    PdfImagePage page = testing::photoPage(1, 40, 56, 60);
    for (qsizetype i = 0; i < c.runs.size(); ++i) {
        page.textRuns.append({c.runs.at(i), runLeft, runTop + lineGap * double(i), runWidth, runHeight});
    }
    return page;
}

// Asks the writer itself which font it picks, by writing a page with this run alone and looking
// for the switch to F2. This is needed per run: in the mixed case "plain words" stays in F1 while
// the Greek line uses F2.
bool usesUnicodeFont(const QString& run)
{
    PdfImagePage page;
    page.width = page.height = 100;
    page.textRuns = {{run, 0, 0, 10, 10}};
    return PdfImageWriter::contentStream(page).contains("/F2 ");
}

class PdfImageWriterMuPdfTest : public testing::TempDirTest {};

// Takes an index and not a reference, so the suspended coroutine holds nothing that could go out
// of scope; layerCases lives as long as the program.
QCoro::Task<PdfImagePage> layerPageTask(int index) { co_return layerPage(layerCases[index]); }

TEST_F(PdfImageWriterMuPdfTest, EveryScriptIsExtractedAsItWasLaidOut)
{
    // One page per case, streamed, so the pages share the font's codes.
    const QString file = path(QStringLiteral("scripts.pdf"));
    const int count = int(std::size(layerCases));
    testing::runTask(PdfImageWriter::writeFile(file, count, [](int i) { return layerPageTask(i); }));
    const QByteArray bytes = testing::readFileBytes(file);
    QList<PdfImagePage> pages;
    for (const LayerCase& c : layerCases) {
        pages.append(layerPage(c));
    }
    EXPECT_EQ(PdfImageWriter::build(pages), bytes);

    const FoundText found = textOf(file);
    ASSERT_EQ(found.error, "");
    // The message after << is evaluated only when the check fails, that is when there is a
    // warning, so front() never meets an empty list.
    EXPECT_TRUE(found.warnings.empty()) << found.warnings.front();
    ASSERT_EQ(found.pages.size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        const LayerCase& c = layerCases[i];
        SCOPED_TRACE(c.script);
        EXPECT_EQ(PdfImageWriter::contentStream(pages.at(i)).contains("/F2 "), c.unicodeFont);
        const auto& lines = found.pages.at(size_t(i));
        // A wrong line count fails this script alone and moves on, where an ASSERT would hide the
        // results of the scripts after it. It also keeps lines.at(k) in range below.
        if (lines.size() != size_t(c.runs.size())) {
            ADD_FAILURE() << lines.size() << " lines";
            continue;
        }
        for (qsizetype k = 0; k < c.runs.size(); ++k) {
            const FoundLine& line = lines.at(size_t(k));
            EXPECT_EQ(line.text.toStdString(), c.runs.at(k).toStdString());
            // The Unicode font's glyphs fill the run's box exactly; Helvetica
            // keeps its own widths and heights.
            const bool exact = usesUnicodeFont(c.runs.at(k));
            const double top = runTop + lineGap * double(k);
            EXPECT_NEAR(line.box.x0, runLeft, 0.01);
            // For Helvetica the right edge may be off by 0.2 * 300 = 60 points, while the Unicode
            // font has to end within 0.01 of 350.
            EXPECT_NEAR(line.box.x1, runLeft + runWidth, exact ? 0.01 : 0.2 * runWidth);
            EXPECT_NEAR(line.box.y0, top, exact ? 0.01 : 5);
            EXPECT_NEAR(line.box.y1, top + runHeight, exact ? 0.01 : 5);
        }
    }
}

TEST_F(PdfImageWriterMuPdfTest, LatinOnlyFilesKeepTheSimpleFont)
{
    const QByteArray bytes = PdfImageWriter::build({layerPage(layerCases[0])});
    EXPECT_FALSE(bytes.contains("/Type0"));
    EXPECT_FALSE(bytes.contains("/F2"));
    EXPECT_TRUE(bytes.contains("/Font<</F1 3 0 R>>"));
    // Size 7 is object 0 plus six: catalog, page tree, font, page, contents and image. Objects for
    // a Unicode font would raise it.
    EXPECT_TRUE(bytes.contains("trailer\n<</Size 7/Root 1 0 R>>"));
}

// The document title as MuPDF reads it from the information dictionary.
QString titleOf(const QByteArray& pdf)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    QString title;
    fz_document* volatile doc = nullptr;
    fz_try(ctx)
    {
        // MuPDF reads straight from these bytes without copying them, so pdf must stay alive until
        // the document is dropped.
        fz_stream* stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), size_t(pdf.size()));
        // The inner block gives up this function's hold on the stream whether or not opening
        // worked; an opened document keeps its own. The rethrow then passes a failure on to the
        // outer fz_catch.
        fz_try(ctx) { doc = fz_open_document_with_stream(ctx, "application/pdf", stream); }
        fz_always(ctx) { fz_drop_stream(ctx, stream); }
        fz_catch(ctx) { fz_rethrow(ctx); }
        char buffer[512] = {};
        // The result is negative when there is no such entry, which leaves the title empty and so
        // distinct from "(unreadable)".
        if (fz_lookup_metadata(ctx, doc, FZ_META_INFO_TITLE, buffer, sizeof buffer) > 0) {
            title = QString::fromUtf8(buffer);
        }
    }
    fz_always(ctx) { fz_drop_document(ctx, doc); }
    fz_catch(ctx) { title = QStringLiteral("(unreadable)"); }
    fz_drop_context(ctx);
    return title;
}

} // namespace

TEST_F(PdfImageWriterMuPdfTest, TitlesReadBackAsGiven)
{
    // In turn: parentheses that need escaping, characters outside Latin-1 that WinAnsi still has,
    // Greek, and a character that takes a surrogate pair.
    const QString titles[] = {
        QStringLiteral("Quarterly report (draft)"),
        QStringLiteral("Gr\u00f6\u00dfe \u2013 5 \u20ac"),
        QStringLiteral("\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1"),
        QString::fromUcs4(U"\u8349\u7a3f \U0001F600"),
    };
    for (const QString& title : titles) {
        EXPECT_EQ(titleOf(PdfImageWriter::build({testing::photoPage(1, 20, 28, 30)}, title)), title)
            << title.toStdString();
    }
    // Where both encodings agree the title stays a literal string, as files had it before.
    EXPECT_EQ(PdfImageWriter::infoString(QStringLiteral("Caf\u00e9 (1)")), "(Caf\\351 \\(1\\))");
    // The euro sign is 0x80 in WinAnsi but 0xA0 in PDFDocEncoding, so the title is written as
    // UTF-16 in hex: the byte order mark FEFF, then 0035, 0020 and 20AC.
    EXPECT_EQ(PdfImageWriter::infoString(QStringLiteral("5 \u20ac")), "<FEFF0035002020AC>");
}

} // namespace orvel
