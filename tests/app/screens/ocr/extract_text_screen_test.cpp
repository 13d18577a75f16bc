// The extract text screen as a user works it, on the real recogniser: the
// text of a photo shown and saved into "Exports" and read back, the pages of
// a long PDF read up to 20 with the screen saying so, a PDF's own text taken
// as it is, a blank picture with no actions, and copy and share of what was
// read.
#include "ocr_screen_fixture.h"

#include "screens/ocr/extract_text_screen.h"
#include "ui/kit/notice.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextEdit>
#include <QUrlQuery>

using namespace orvel;
using namespace orvel::testing;

namespace extract_text_screen_test {
namespace {

// Runs the extract text screen on pictures and PDFs whose text is known and compares what it
// shows, saves, copies and shares. The tests open the screen through openOcr with a file made on
// the spot, start the reading with pressAndWait and then look at result(), which holds the pages
// that were read, and at the text view. shownText reads that view, so the stored result and the
// displayed text can be checked apart. Choosing a file again clears the result, the saved file and
// the notices until the next reading.
class ExtractTextScreenTest : public OcrScreenTest {
protected:
    static QString shownText(ExtractTextScreen* screen)
    {
        // The view exists only while there is a result to show. An empty string stands for a
        // missing view as well as an empty one, so tests that need its absence look for the widget
        // itself.
        auto* view = screen->findChild<QTextEdit*>(QStringLiteral("extractText"));
        return view ? view->toPlainText() : QString();
    }
};

TEST_F(ExtractTextScreenTest, ReadsAPhotoAndSavesItsTextIntoExports)
{
    const QString photo = picture(QStringLiteral("memo.png"),
                                  textPage({QStringLiteral("Deliveries arrive on Monday"),
                                            QStringLiteral("Invoices are due on Friday")}));
    auto* screen = openOcr<ExtractTextScreen>(ToolId::extractText, {photo});
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->file(), photo);
    ASSERT_TRUE(pressAndWait(screen));
    expectNewestJobSucceeded();
    ASSERT_TRUE(screen->result().has_value());
    // Taken once as the reference for the view, the saved file, the clipboard and the mail draft
    // below.
    const QString text = screen->result()->text();
    EXPECT_EQ(text, QStringLiteral("Deliveries arrive on Monday\nInvoices are due on Friday"));
    EXPECT_EQ(shownText(screen), text);
    // One page in a script that is read: neither the page limit nor the script is worth a notice.
    EXPECT_EQ(screen->findChild<Notice*>(QStringLiteral("extractTruncated")), nullptr);
    EXPECT_EQ(screen->findChild<Notice*>(QStringLiteral("extractOtherScript")), nullptr);

    ASSERT_TRUE(runAndWait(screen, [&] { clickNamed(screen, QStringLiteral("extractSave")); }));
    ASSERT_TRUE(screen->saved().has_value());
    // The name is built from the source file: memo.png gives memo-text.txt.
    EXPECT_EQ(QFileInfo(*screen->saved()).fileName(), QStringLiteral("memo-text.txt"));
    EXPECT_EQ(QString::fromUtf8(readFileBytes(*screen->saved())), text);
    ASSERT_TRUE(waitUntil([&] { return screen->scaffold()->doneSheet() != nullptr; }, 3000));
    EXPECT_EQ(screen->scaffold()->doneSheet()->request().title, QStringLiteral("Saved to Exports"));
    renderThree(QStringLiteral("extract_text"));

    // Saving again writes a second file beside the first.
    const QString first = *screen->saved();
    ASSERT_TRUE(runAndWait(screen, [&] { clickNamed(screen, QStringLiteral("extractSave")); }));
    ASSERT_TRUE(screen->saved().has_value());
    // A name already taken gets a number, and the file saved before stays in place.
    EXPECT_EQ(QFileInfo(*screen->saved()).fileName(), QStringLiteral("memo-text (2).txt"));
    EXPECT_TRUE(QFileInfo::exists(first));

    ASSERT_TRUE(clickNamed(screen, QStringLiteral("extractCopy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_EQ(snackText(), QStringLiteral("Copied"));

    ASSERT_TRUE(clickNamed(screen, QStringLiteral("extractShare")));
    // Sharing hands the launcher a mail draft. The recording launcher keeps the address without
    // opening anything, so it can be taken apart here.
    ASSERT_EQ(launcher.opened.size(), 1);
    EXPECT_EQ(launcher.opened.first().scheme(), QStringLiteral("mailto"));
    // Line ends in a mailto body are CRLF, so the expected text has its single newlines replaced
    // before it is compared with the decoded body.
    EXPECT_EQ(QUrlQuery(launcher.opened.first()).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));

    // Another file takes the result and the saved file away.
    screen->use(photo);
    // The very same path is handed over, and it still counts as a new choice that drops the old
    // result.
    waitUntil([&] { return !screen->result().has_value() && !screen->saved().has_value(); }, 2000);
    EXPECT_FALSE(screen->result().has_value());
    EXPECT_FALSE(screen->saved().has_value());
    EXPECT_EQ(screen->findChild<QTextEdit*>(QStringLiteral("extractText")), nullptr);
}

// A letter in Cyrillic comes back as Latin nonsense: the screen shows it
// and says that this script is not read.
TEST_F(ExtractTextScreenTest, TextInAScriptThatIsNotReadIsToldBesideTheResult)
{
    const QString photo = picture(QStringLiteral("letter.png"),
                                  textPage({QStringLiteral("Уважаемые коллеги, направляем вам договор"),
                                            QStringLiteral("Просим подписать его до пятницы")}));
    auto* screen = openOcr<ExtractTextScreen>(ToolId::extractText, {photo});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(pressAndWait(screen));
    // Nonsense text does not fail the job; the doubt is carried by the otherScript flag of the
    // result, which the notice reflects.
    expectNewestJobSucceeded();
    ASSERT_TRUE(screen->result().has_value());
    EXPECT_TRUE(screen->result()->otherScript) << screen->result()->text().toStdString();
    auto* notice = screen->findChild<Notice*>(QStringLiteral("extractOtherScript"));
    ASSERT_NE(notice, nullptr);
    renderThree(QStringLiteral("extract_text_other_script"));
    screen->use(photo);
    waitUntil([&] { return !screen->result().has_value(); }, 2000);
    EXPECT_EQ(screen->findChild<Notice*>(QStringLiteral("extractOtherScript")), nullptr);
}

TEST_F(ExtractTextScreenTest, ALongPdfIsReadUpToTwentyPagesAndTheScreenSaysSo)
{
    QList<QImage> pages;
    pages.append(textPage({QStringLiteral("Chapter one begins")}));
    pages.append(textPage({QStringLiteral("Chapter two follows")}));
    QImage blank(620, 260, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // Counts from 2 because two pages with text are already in the list: 998 blanks bring it to
    // 1000.
    for (int i = 2; i < 1000; ++i) {
        pages.append(blank);
    }
    // At 75 dpi a text page of 1240 x 520 pixels becomes 1190.4 x 499.2 points, and a blank of 620
    // x 260 half of that each way.
    const QString pdf = scannedPdf(QStringLiteral("book.pdf"), pages, 75);
    auto* screen = openOcr<ExtractTextScreen>(ToolId::extractText, {pdf});
    ASSERT_NE(screen, nullptr);
    // The running job counts pages, out of the 20 read.
    std::optional<qint64> total;
    // The total is caught while the job runs, by listening to every change of the job list.
    // Entries without a total are passed over, and the last total seen is the one checked.
    const QMetaObject::Connection counting = QObject::connect(services->jobs(), &JobManager::changed, [&] {
        const auto jobs = services->jobs()->jobs();
        if (!jobs.isEmpty() && jobs.first()->progress.total) {
            total = jobs.first()->progress.total;
        }
    });
    // Twenty pages go through the recogniser, so the wait is twice the default 90 seconds.
    ASSERT_TRUE(pressAndWait(screen, 180000));
    // The slot writes to a local of this test by reference, so it must not outlive it.
    QObject::disconnect(counting);
    // If no total was ever reported, -1 makes the check fail with a clear value.
    EXPECT_EQ(total.value_or(-1), 20);
    expectNewestJobSucceeded();
    ASSERT_TRUE(screen->result().has_value());
    EXPECT_EQ(screen->result()->pages.size(), 20);
    // pageCount is the length of the whole PDF, while pages holds just those that were read; the
    // gap between 1000 and 20 is what the notice tells.
    EXPECT_EQ(screen->result()->pageCount, 1000);
    auto* truncated = screen->findChild<Notice*>(QStringLiteral("extractTruncated"));
    ASSERT_NE(truncated, nullptr);
    // With more than one page, each gets a heading with its number. Only the start is compared,
    // which leaves open how the blank pages after it are shown.
    EXPECT_TRUE(shownText(screen).startsWith(
        QStringLiteral("--- Page 1 ---\nChapter one begins\n\n--- Page 2 ---\nChapter two follows")))
        << shownText(screen).toStdString();
    renderThree(QStringLiteral("extract_text_truncated"));
}

TEST_F(ExtractTextScreenTest, APdfKeepsTheTextOfItsTextPagesAndOnlyItsScanIsRecognized)
{
    // A Russian page as Text to PDF makes it (the lines painted and laid over
    // the picture as text), then a scanned page.
    const QStringList russian = {QStringLiteral("Счёт на оплату № 15 от 3 марта"),
                                 QStringLiteral("Поставщик: ООО «Северный ветер»")};
    // The page measures 595.28 x 249.6 points, which is the 1240 x 520 pixel picture at 150 dpi.
    PdfImagePage textLayer = jpegPage(textPage(russian), 90, 595.28, 249.6);
    for (qsizetype i = 0; i < russian.size(); ++i) {
        // One run for each line, the second 33.8 points below the first: 43.2, then 77.0.
        textLayer.textRuns.append(PdfTextRun{russian.at(i), 43.2, 43.2 + 33.8 * double(i), 420, 21.1});
    }
    const QImage scan = textPage({QStringLiteral("Signed copy enclosed")});
    QDir().mkpath(path(QStringLiteral("outside")));
    const QString pdf = path(QStringLiteral("outside/invoice.pdf"));
    // Built by hand because scannedPdf makes pages without text runs. Here the first page has them
    // and the second is a picture alone.
    writeFileBytes(pdf, PdfImageWriter::build({textLayer, jpegPage(scan, 90, 595.28, 249.6)}));

    auto* screen = openOcr<ExtractTextScreen>(ToolId::extractText, {pdf});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(pressAndWait(screen));
    expectNewestJobSucceeded();
    ASSERT_TRUE(screen->result().has_value());
    // Line for line (the engine may part the lines of a page by a blank one).
    const QStringList expected = {QStringLiteral("--- Page 1 ---"), russian.at(0), russian.at(1),
                                  QStringLiteral("--- Page 2 ---"), QStringLiteral("Signed copy enclosed")};
    // The Russian lines must match to the letter. The recogniser would return Latin nonsense for
    // them, so a match proves that the page's own text was taken.
    EXPECT_EQ(shownText(screen).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected)
        << shownText(screen).toStdString();
    renderThree(QStringLiteral("extract_text_own_text"));
}

TEST_F(ExtractTextScreenTest, APictureWithoutTextSaysSoAndOffersNoActions)
{
    QImage blank(900, 600, QImage::Format_RGB32);
    blank.fill(Qt::white);
    auto* screen = openOcr<ExtractTextScreen>(ToolId::extractText, {picture(QStringLiteral("white.png"), blank)});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(pressAndWait(screen));
    // A result that is present but empty means "read, nothing found", which differs from having no
    // result before a reading.
    ASSERT_TRUE(screen->result().has_value());
    EXPECT_TRUE(screen->result()->isEmpty());
    EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("extractNone")), nullptr);
    for (const char* name : {"extractCopy", "extractShare", "extractSave"}) {
        // The buttons must not exist at all here; being disabled would not be enough.
        EXPECT_EQ(screen->findChild<QAbstractButton*>(QString::fromLatin1(name)), nullptr) << name;
    }
}

} // namespace
} // namespace extract_text_screen_test
