/*
 * Checks the service that lays plain text out as PDF pages, from line breaks and limits to
 * right-to-left text and cancellation. Tests write a real file into a temporary library, then read
 * it back in one of two ways. Where positions matter, regular expressions pick the invisible text
 * runs out of the raw bytes; where the text itself matters, the PDF engine opens the file and
 * extracts it. Tests of refusals compare the localized message, and several also count the PDF
 * files left in the library, which must be none.
 */
#include "services/pdf_writers/text_pdf_service.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/jobs/job_context.h"

#include "support/image_pdf_fixture.h"
#include "support/storage_fixture.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace orvel {
namespace {

struct TextRun {
    QString text; // for a run in the Unicode font, its codes in hex
    double left;
    double top; // points from the page's top, as laid out
};

// The invisible text runs of every page, read back from the written content
// streams (the writer keeps them uncompressed). A mirrored run starts at its
// right edge; its left is found from its size, scaling and glyph count.
QList<QList<TextRun>> runsOf(const QByteArray& pdf, double pageHeight = 841.89, double lineHeight = 16.8)
{
    QList<QList<TextRun>> pages;
    // The text block is optional, so a page without text still matches and gives an empty list;
    // the number of lists then equals the number of pages. Group 2 holds the text operators.
    static const QRegularExpression content(QStringLiteral("stream\n(q [^\n]* cm\n/Im0 Do Q\n(?:BT 3 Tr\n([\\s\\S]*?)ET\n)?)\nendstream"));
    // Groups: 1 font size, 2 horizontal scaling in percent, 3 a minus sign when the run is
    // mirrored, 4 and 5 the origin, 6 a literal string, 7 hex codes.
    static const QRegularExpression run(QStringLiteral("/F\\d (\\S+) Tf (\\S+) Tz\n(-?)1 0 0 1 (\\S+) (\\S+) Tm\n"
                                                       "(?:\\(((?:[^\\\\)]|\\\\.)*)\\)|<([0-9A-F]*)>) Tj"));
    // Latin-1 maps each byte to one character, so compressed image data cannot upset the decoding.
    for (auto page = content.globalMatch(QString::fromLatin1(pdf)); page.hasNext();) {
        const auto m = page.next();
        QList<TextRun> runs;
        for (auto r = run.globalMatch(m.captured(2)); r.hasNext();) {
            const auto rm = r.next();
            const bool hex = rm.capturedLength(7) > 0;
            double left = rm.captured(4).toDouble();
            if (!rm.captured(3).isEmpty()) {
                // A glyph of the Unicode font takes four hex digits. Glyphs count as half the font
                // size wide before scaling, so 8 of them at 12 points and 100 percent span 48
                // points, which are taken off the right edge.
                const double glyphs = hex ? rm.capturedLength(7) / 4.0 : double(rm.capturedLength(6));
                left -= glyphs * rm.captured(1).toDouble() * 0.5 * rm.captured(2).toDouble() / 100.0;
            }
            // PDF heights run upwards from the page's bottom to the baseline, which sits 0.82 of a
            // line height below the line's top. A first line at 54 thus has its baseline at 841.89
            // - 54 - 13.776 = 774.114.
            runs.append({hex ? rm.captured(7) : rm.captured(6), left,
                         pageHeight - rm.captured(5).toDouble() - 0.82 * lineHeight});
        }
        pages.append(runs);
    }
    return pages;
}

class TextPdfServiceTest : public testing::StorageTest {
protected:
    TextPdfResult create(const QString& text, TextPdfOptions options = {})
    {
        TextPdfService service(storage.get());
        return testing::runTask(service.create(text, QStringLiteral("Notes"), options, JobContext()));
    }
    // Gives the message of the refusal, or a fixed text when nothing was thrown, so a mismatch
    // reads clearly in the test output. Exceptions of other types pass through and fail the test.
    QString failure(const QString& text, TextPdfOptions options = {})
    {
        try {
            create(text, options);
        } catch (const AppException& e) {
            return e.message();
        }
        return QStringLiteral("no error");
    }
    int pdfFiles() const
    {
        int n = 0;
        // The count goes up for the entry still ahead, and next() then steps over it; without that
        // step the loop would not end.
        for (QDirIterator it(storage->libraryRoot(), {QStringLiteral("*.pdf")}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext(); it.next()) {
            ++n;
        }
        return n;
    }
};

TEST_F(TextPdfServiceTest, WritesSearchableGreyPagesIntoTheLibrary)
{
    // All three kinds of line break are mixed here, and the tab must come out as four spaces.
    const TextPdfResult result = create(QStringLiteral("a\r\nb\rc\tend"));
    EXPECT_EQ(result.pages, 1);
    EXPECT_TRUE(result.file.endsWith(QStringLiteral("/Notes.pdf"))) << result.file.toStdString();
    const QByteArray pdf = testing::readFileBytes(result.file);
    EXPECT_TRUE(pdf.contains("/Width 1654/Height 2339/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/FlateDecode"));
    // Either spacing inside the dictionary is accepted.
    EXPECT_TRUE(pdf.contains("<</Title (Notes)>>") || pdf.contains("<</Title(Notes)>>"));
    const auto pages = runsOf(pdf);
    ASSERT_EQ(pages.size(), 1);
    ASSERT_EQ(pages[0].size(), 3);
    EXPECT_EQ(pages[0][0].text, "a");
    EXPECT_EQ(pages[0][1].text, "b");
    EXPECT_EQ(pages[0][2].text, "c    end");
    EXPECT_NEAR(pages[0][0].left, 54, 0.5);
    EXPECT_NEAR(pages[0][0].top, 54, 0.01);
    // Line height 1.4 × 12 plus paragraph spacing 0.35 × 12.
    EXPECT_NEAR(pages[0][1].top - pages[0][0].top, 16.8 + 4.2, 0.01);

    // The real engine opens it and finds the text.
    const auto view = testing::engineView(result.file);
    EXPECT_EQ(view.pageCount, 1);
    EXPECT_TRUE(view.firstPageText.contains(QStringLiteral("end")));
}

TEST_F(TextPdfServiceTest, RefusesWhatItCannotLayOut)
{
    const auto l10n = currentL10n();
    EXPECT_EQ(failure(QStringLiteral(" \n\t ")), l10n->coreErrNoText());
    // One character over the limit; the next test takes exactly 400,000.
    EXPECT_EQ(failure(QString(400001, QLatin1Char('a'))), l10n->coreErrTooMuchText());
    // 1 + 4 × 100,000 makes 400,001, while the unexpanded text has just 100,001 characters.
    EXPECT_EQ(failure(QStringLiteral("x") + QString(100000, QLatin1Char('\t'))), l10n->coreErrTooMuchText()); // tabs count as four
    TextPdfOptions wide;
    wide.margin = 250;
    EXPECT_EQ(failure(QStringLiteral("x"), wide), l10n->coreErrMargins());
    EXPECT_EQ(pdfFiles(), 0);
}

TEST_F(TextPdfServiceTest, ExactlyTheLimitIsAccepted)
{
    // One line of 400,000 characters, nearly all spaces: segments of blank text.
    const TextPdfResult result = create(QStringLiteral("a") + QString(399999, QLatin1Char(' ')));
    EXPECT_GE(result.pages, 1);
}

TEST_F(TextPdfServiceTest, TooManyPagesLeavesNoFile)
{
    QString text;
    // With margins of 54 a page has 733.89 points for text, fewer than 44 lines of 16.8, so these
    // lines need more than 201 pages. At five characters each they stay far below the text limit,
    // so the page limit is what refuses them.
    for (int i = 0; i < 201 * 44; ++i) {
        text += QStringLiteral("line\n");
    }
    EXPECT_EQ(failure(text), currentL10n()->coreErrTooManyPages());
    EXPECT_EQ(pdfFiles(), 0);
}

TEST_F(TextPdfServiceTest, BlankLinesAtTheTopPushTheFirstLineDown)
{
    const auto pages = runsOf(testing::readFileBytes(create(QStringLiteral("\n\nfirst")).file));
    ASSERT_EQ(pages.size(), 1);
    ASSERT_EQ(pages[0].size(), 1);
    // A blank line moves the text down by a line height without paragraph spacing, and writes no
    // run of its own: 54 + 33.6 = 87.6.
    EXPECT_NEAR(pages[0][0].top, 54 + 2 * 16.8, 0.01);
}

TEST_F(TextPdfServiceTest, LongParagraphsContinueOnTheNextPageLineByLine)
{
    // 12,000 characters without spaces: three pieces; every character lands
    // in a run, in order, across pages.
    QString text;
    for (int i = 0; i < 12000; ++i) {
        // Cycling through the alphabet makes a lost, repeated or swapped stretch show up in the
        // joined text.
        text += QChar(u'a' + i % 26);
    }
    text += QStringLiteral("\nafter");
    const TextPdfResult result = create(text);
    const auto pages = runsOf(testing::readFileBytes(result.file));
    ASSERT_EQ(pages.size(), result.pages);
    ASSERT_GE(pages.size(), 2);
    QString joined;
    for (const auto& page : pages) {
        for (const TextRun& run : page) {
            joined += run.text;
        }
    }
    // The runs are joined without separators, so this also shows that breaking a line adds no
    // hyphen or space.
    EXPECT_EQ(joined, text.left(12000) + QStringLiteral("after"));
    EXPECT_NEAR(pages[1][0].top, 54, 0.01); // the paragraph goes on at the top of the next page
    // Pieces of a long line get no paragraph spacing: lines stay 16.8 apart.
    const auto& first = pages[0];
    // The first page holds lines of the long paragraph alone; a piece wrongly treated as a
    // paragraph would show a step of 21 instead.
    for (qsizetype i = 1; i < first.size(); ++i) {
        EXPECT_NEAR(first[i].top - first[i - 1].top, 16.8, 0.01) << i;
    }
}

TEST_F(TextPdfServiceTest, RightToLeftTextIsRightAligned)
{
    // The first letter with a direction decides. Leading digits are passed over, Latin after
    // Arabic changes nothing, and a text without letters counts as left to right.
    EXPECT_TRUE(TextPdfService::isRightToLeft(QStringLiteral("123 \u05E9\u05DC\u05D5\u05DD")));
    EXPECT_TRUE(TextPdfService::isRightToLeft(QStringLiteral("\u0645\u0631\u062D\u0628\u0627 hello")));
    EXPECT_FALSE(TextPdfService::isRightToLeft(QStringLiteral("hello \u05E9")));
    EXPECT_FALSE(TextPdfService::isRightToLeft(QStringLiteral("123 !?")));
    // A Hebrew presentation form, which lies outside the main Hebrew block.
    EXPECT_TRUE(TextPdfService::isRightToLeft(QStringLiteral("\uFB1D")));

    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD abc");
    const TextPdfResult result = create(hebrew);
    const auto pages = runsOf(testing::readFileBytes(result.file));
    ASSERT_EQ(pages.size(), 1);
    ASSERT_EQ(pages[0].size(), 1);
    EXPECT_GT(pages[0][0].left, 300); // starts near the right margin
    EXPECT_EQ(testing::engineView(result.file).firstPageText.trimmed(), hebrew); // in logical order
}

TEST_F(TextPdfServiceTest, EveryScriptCanBeSearchedAndCopied)
{
    // The list covers Greek, Cyrillic, Arabic, Devanagari with combining signs, and Chinese. The
    // last text has two characters beyond U+FFFF, which a QString holds as surrogate pairs that
    // must not be split.
    const QString texts[] = {
        QStringLiteral("\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5"),
        QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440"),
        QStringLiteral("\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"),
        QStringLiteral("\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e"),
        QStringLiteral("\u4f60\u597d\uff0c\u4e16\u754c"),
        QString::fromUcs4(U"caf\u00e9 \U0001F600 \U00020BB7"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const TextPdfResult result = create(text);
        // The engine is asked because runs in the Unicode font hold codes, not readable text.
        EXPECT_EQ(testing::engineView(result.file).firstPageText.trimmed(), text);
    }
}

TEST_F(TextPdfServiceTest, CancellationWritesNothing)
{
    auto token = std::make_shared<CancelToken>();
    // Cancelled before the task starts, so the outcome does not depend on timing. The service is
    // called directly, as create() passes a job context that carries no token.
    token->cancel();
    auto scope = std::make_shared<JobState>(token);
    TextPdfService service(storage.get());
    QString text;
    for (int i = 0; i < 500; ++i) {
        text += QStringLiteral("paragraph\n");
    }
    EXPECT_THROW(testing::runTask(service.create(text, QStringLiteral("x"), {}, JobContext(scope, {}))), JobCancelled);
    EXPECT_EQ(pdfFiles(), 0);
}

TEST_F(TextPdfServiceTest, CheckFileSizeRefusesLargeFiles)
{
    // 1,600,000 bytes is 400,000 characters at four bytes each, the longest form in UTF-8; that
    // size still passes and one byte more does not.
    testing::StorageTest::touch(path(QStringLiteral("small.txt")), QByteArray(1600000, 'a'));
    testing::StorageTest::touch(path(QStringLiteral("large.txt")), QByteArray(1600001, 'a'));
    EXPECT_NO_THROW(testing::runTask(TextPdfService::checkFileSize(path(QStringLiteral("small.txt")))));
    EXPECT_THROW(testing::runTask(TextPdfService::checkFileSize(path(QStringLiteral("large.txt")))), AppException);
}

} // namespace
} // namespace orvel
