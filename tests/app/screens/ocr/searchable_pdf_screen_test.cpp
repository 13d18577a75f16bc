// The searchable PDF screen as a user works it, on the real recogniser: a
// scanned PDF handed over by the launcher or photos chosen in the dialog are
// made into a PDF whose words the engine's search finds; a blank photo still
// gives a PDF, with the note that no text was read; bad inputs get their
// messages and leave nothing behind.
#include "ocr_screen_fixture.h"

#include "screens/ocr/searchable_pdf_screen.h"
#include "ui/dialogs/dialogs.h"

using namespace orvel;
using namespace orvel::testing;

namespace searchable_pdf_screen_test {
namespace {

// The helpers check a run from two sides: pagesWith() reads the written file back through the
// engine, while doneSheet() and summaryShown() read what the user is told.
class SearchablePdfScreenTest : public OcrScreenTest {
protected:
    // The pages the engine's search finds word on.
    QList<int> pagesWith(const QString& file, const QString& word)
    {
        // Each hit adds an entry, not each page: a word found twice on the first page gives {0,
        // 0}. A comparison with QList<int>{0} therefore asks for exactly one hit. Pages count from
        // 0.
        QList<int> pages;
        for (const TextHit& hit : runTask(services->pdf()->findText(file, word))) {
            pages << hit.page;
        }
        return pages;
    }

    QString summaryShown(SearchablePdfScreen* screen)
    {
        // A missing sheet and a sheet without a message both give an empty string, so a test that
        // expects a text fails on the comparison instead of reading through a null pointer.
        DoneSheet* sheet = doneSheet(screen);
        return sheet && sheet->request().message ? *sheet->request().message : QString();
    }

    DoneSheet* doneSheet(SearchablePdfScreen* screen, int ms = 3000)
    {
        // The outcome of the wait is dropped on purpose of the next line: after a time-out the
        // sheet is looked up once more, and the caller gets nullptr if there is still none.
        waitUntil([&] { return screen->scaffold() && screen->scaffold()->doneSheet(); }, ms);
        return screen->scaffold() ? screen->scaffold()->doneSheet() : nullptr;
    }
};

TEST_F(SearchablePdfScreenTest, MakesAScannedPdfSearchableAndSaysWhatItAdded)
{
    // One line on the first page and two on the second: 1 + 2 = 3 is the line count that both the
    // result and the summary must give. The words searched for below differ by page, so a hit also
    // proves which page its text went to.
    const QString pdf = scannedPdf(QStringLiteral("scan.pdf"),
                                   {textPage({QStringLiteral("Harbour lighthouse keeper")}),
                                    textPage({QStringLiteral("Quarterly figures rose"), QStringLiteral("Orders from customers")})});
    auto* screen = openOcr<SearchablePdfScreen>(ToolId::searchablePdf, {pdf});
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->files(), QStringList{pdf});
    ASSERT_TRUE(pressAndWait(screen));
    expectNewestJobSucceeded();
    // The optional must hold a value before the lines below read through it, so this is an
    // assertion that stops the test and not a mere expectation.
    ASSERT_TRUE(screen->result().has_value());
    EXPECT_EQ(screen->result()->pages, 2);
    EXPECT_EQ(screen->result()->lines, 3);
    EXPECT_EQ(summaryShown(screen), QStringLiteral("2 pages made searchable: 3 lines of text added behind the pictures."));
    const QString output = screen->result()->file;
    EXPECT_TRUE(output.startsWith(services->storage()->libraryRoot())) << output.toStdString();
    EXPECT_EQ(pagesWith(output, QStringLiteral("lighthouse")), QList<int>{0});
    EXPECT_EQ(pagesWith(output, QStringLiteral("customers")), QList<int>{1});
    EXPECT_EQ(inspect(output).pageCount, 2);
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(QLatin1Char(' ')).toStdString();
    renderThree(QStringLiteral("searchable_pdf"));
}

TEST_F(SearchablePdfScreenTest, SeveralPhotosReplaceThePdfAndBecomeOnePageEach)
{
    // An old PDF is open first, so there is something to replace. Had the photos been added to it,
    // files() would hold three entries and the wait for two would run out.
    const QString pdf = scannedPdf(QStringLiteral("old.pdf"), {textPage({QStringLiteral("Old scan")})});
    auto* screen = openOcr<SearchablePdfScreen>(ToolId::searchablePdf, {pdf});
    ASSERT_NE(screen, nullptr);
    const QString first = picture(QStringLiteral("notes.jpg"), textPage({QStringLiteral("Meeting notes Tuesday")}));
    const QString second = picture(QStringLiteral("list.png"), textPage({QStringLiteral("Shopping list apples")}));
    // The choice is laid ready before the click that asks for it. Its order matters: the first
    // photo becomes page 0 and the second page 1, as the two searches at the end check.
    selector.answer = {first, second};
    ASSERT_TRUE(clickNamed(screen, QStringLiteral("searchableSeveral")));
    ASSERT_TRUE(waitUntil([&] { return screen->files().size() == 2; }, 3000));
    EXPECT_EQ(screen->files(), (QStringList{first, second}));
    ASSERT_TRUE(pressAndWait(screen));
    expectNewestJobSucceeded();
    ASSERT_TRUE(screen->result().has_value());
    EXPECT_EQ(screen->result()->pages, 2);
    // The output takes its name from the first photo: notes.jpg gives notes-searchable.pdf,
    // whatever the second one is called.
    EXPECT_EQ(QFileInfo(screen->result()->file).fileName(), QStringLiteral("notes-searchable.pdf"));
    EXPECT_EQ(pagesWith(screen->result()->file, QStringLiteral("Tuesday")), QList<int>{0});
    EXPECT_EQ(pagesWith(screen->result()->file, QStringLiteral("apples")), QList<int>{1});

    // Choosing again takes the result away.
    selector.answer = {pdf};
    screen->setFiles({pdf});
    // The outcome of the wait needs no check of its own, since the expectation after it tests the
    // same condition.
    waitUntil([&] { return !screen->result().has_value(); }, 2000);
    EXPECT_FALSE(screen->result().has_value());
    EXPECT_EQ(screen->scaffold()->doneSheet(), nullptr);
}

TEST_F(SearchablePdfScreenTest, APhotoWithoutTextStillGivesAPdfAndSaysNothingWasRead)
{
    // A new QImage holds undefined pixels until it is filled. Without the fill, the recogniser
    // might find marks to read on the blank photo.
    QImage blank(1200, 900, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString photo = picture(QStringLiteral("wall.png"), blank);
    auto* screen = openOcr<SearchablePdfScreen>(ToolId::searchablePdf, {photo});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(pressAndWait(screen));
    expectNewestJobSucceeded();
    ASSERT_TRUE(screen->result().has_value());
    // Reading nothing is a success here: the job succeeds and the file exists, and only the
    // character count of 0 and the summary tell it from a normal run.
    EXPECT_EQ(screen->result()->characters, 0);
    EXPECT_TRUE(QFileInfo::exists(screen->result()->file));
    EXPECT_EQ(summaryShown(screen),
              QStringLiteral("No text could be read, so the PDF has no text layer. Try a sharper, well-lit scan."));
}

TEST_F(SearchablePdfScreenTest, BadInputsGetTheirMessageAndLeaveNothingBehind)
{
    const QString plain = scannedPdf(QStringLiteral("plain.pdf"), {textPage({QStringLiteral("Secret plans")})});
    const QString locked = runTask(services->pdf()->protect(plain, QStringLiteral("open-sesame"), JobContext()));
    const QString corrupt = path(QStringLiteral("outside/broken.png"));
    // The bytes begin with the signature of a PNG but no image follows, so a look at the name or
    // the first bytes would accept the file and only decoding it fails.
    writeFileBytes(corrupt, QByteArrayLiteral("\x89PNG\r\n\x1a\n not really a picture"));
    // 8000 x 6000 is 48 million pixels, yet at one bit each they take only about 6 MB, so the
    // picture is over the limit without being costly to build.
    QImage huge(8000, 6000, QImage::Format_Mono);
    huge.fill(1);
    const QString tooLarge = picture(QStringLiteral("huge.png"), huge);
    QStringList many;
    // 41 photos are one more than the 40 pages the message allows.
    for (int i = 0; i < 41; ++i) {
        many << picture(QStringLiteral("p%1.png").arg(i), QImage(20, 20, QImage::Format_RGB32));
    }
    struct Case {
        const char* name;
        QStringList files;
        QString message;
    };
    const Case cases[] = {
        {"protected PDF", {locked}, QStringLiteral("This PDF is protected with a password.")},
        {"corrupt image", {corrupt},
         QStringLiteral("This image format is not supported. Try JPG, PNG, WebP, GIF, BMP or TIFF.")},
        {"image over the limits", {tooLarge}, 
         QStringLiteral("This picture is too large to process on this computer. Use a smaller version of it.")},
        {"41 photos", many,
         QStringLiteral("Making a PDF searchable reads each page in turn. Split it into parts of up to 40 pages first.")},
    };
    // Listed after the inputs are made, so that a PDF written while preparing them does not count
    // as left behind by a refused run.
    const QStringList pdfsBefore = libraryPdfs();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new screen opened without files, and setFiles() then puts the input in.
        // The refusal is thus expected on pressing the button, not while opening.
        auto* screen = openOcr<SearchablePdfScreen>(ToolId::searchablePdf);
        ASSERT_NE(screen, nullptr);
        screen->setFiles(c.files);
        settleWindow();
        ASSERT_TRUE(pressAndWait(screen));
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 5000));
        EXPECT_EQ(dialogText("orvelDialogContent").toStdString(), c.message.toStdString());
        EXPECT_FALSE(screen->result().has_value());
        // The dialog has to go before the screen is popped and the next case begins, or the next
        // wait for a dialog could be met by this one.
        answer(QStringLiteral("OK"));
        EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(QLatin1Char(' ')).toStdString();
        navigator()->pop();
        settleWindow();
    }
    EXPECT_EQ(libraryPdfs(), pdfsBefore);
}

TEST_F(SearchablePdfScreenTest, OpensWithTheFileHandedOverWhenItIsAPdfOrAnImage)
{
    const QString pdf = scannedPdf(QStringLiteral("a.pdf"), {textPage({QStringLiteral("A")})});
    const QString photo = picture(QStringLiteral("b.png"), textPage({QStringLiteral("B")}));
    const QString text = path(QStringLiteral("outside/c.txt"));
    writeFileBytes(text, QByteArrayLiteral("words"));
    struct Case {
        QStringList handed;
        QStringList files;
    };
    // A PDF and an image are taken as handed over; the text file is dropped without a word, which
    // leaves the screen just as if nothing had been handed over.
    const Case cases[] = {{{pdf}, {pdf}}, {{photo}, {photo}}, {{text}, {}}, {{}, {}}};
    for (const Case& c : cases) {
        auto* screen = openOcr<SearchablePdfScreen>(ToolId::searchablePdf, c.handed);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->files(), c.files);
        // The button follows the files taken, not those handed over: with the text file the list
        // is empty, so it stays disabled.
        EXPECT_EQ(screen->primaryButton()->isEnabled(), !c.files.isEmpty());
        navigator()->pop();
        settleWindow();
    }
}

} // namespace
} // namespace searchable_pdf_screen_test
