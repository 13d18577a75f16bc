/*
 * Checks the desktop home: its recent files with their previews, the quick actions, the block of
 * running and finished tasks and the side panel. Tests put files with chosen ages into the
 * library, announce the change, and wait until the home has listed them before they look at cards,
 * thumbs or actions. The listing, the previews and the jobs finish on their own time, so nearly
 * everything is polled with a time limit, and events are drained where something must not happen.
 * Some tests build a second home in a scope of its own, to see its first frame and count its loads
 * and renders.
 */
#include "app/screens/home/home_fixture.h"
#include "app/services/image/image_fixtures.h"

#include "core/formatters.h"
#include "core/locale_controller.h"
#include "scope/home_preview_cache.h"
#include "scope/library_navigation.h"
#include "screens/home/desktop_home.h"
#include "screens/home/home_paint.h"
#include "screens/home/page_thumb.h"
#include "screens/home/quick_action_card.h"
#include "screens/shell/shell_screen.h"
#include "services/jobs/job_manager.h"
#include "ui/flow/tool_launcher.h"
#include "ui/flow/tool_placeholder_screen.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"

#include "support/drawn_text.h"

#include <QAbstractButton>
#include <QPainter>
#include <QCoroTimer>
#include <QFontMetricsF>
#include <QScrollArea>
#include <QTest>

using namespace orvel;
using namespace orvel::testing;

namespace {

class DesktopHomeTest : public HomeAppTest {
protected:
    // The preview cache is emptied so that no picture from elsewhere counts, and a test starts
    // only after the home's first listing is in. A late first listing could otherwise be mistaken
    // for the result of the test's own change.
    void SetUp() override
    {
        HomeAppTest::SetUp();
        scope->previews().clear();
        ASSERT_TRUE(waitUntil([&] { return home() && home()->recentFiles().has_value(); }, 5000));
    }
    void TearDown() override
    {
        // The handler a test sets here captures that test's local variables by reference, and they
        // are gone by now, so it is taken out before the base class tears the rest down.
        scope->libraryNavigation().openFile = nullptr;
        HomeAppTest::TearDown();
        // The tool screen is registered outside the scope and would live on into the next test; an
        // empty function takes the test's own factory out again.
        setToolScreen(ToolId::compressPdf, {});
    }
    DesktopHome* home() const { return app->findChild<DesktopHome*>(); }
    QList<QAbstractButton*> named(const QString& name) const { return home()->findChildren<QAbstractButton*>(name); }
    QList<PageThumb*> thumbs() const { return home()->findChildren<PageThumb*>(); }
    // Looked up anew at each call, because a rebuild of the home replaces its thumbs. The result
    // is null while the file is not shown, so callers wait for the listing before they use it.
    PageThumb* thumbOf(const QString& file) const
    {
        for (PageThumb* t : thumbs()) {
            if (t->file().file == file) {
                return t;
            }
        }
        return nullptr;
    }
    QList<ToolId> actionTools() const
    {
        QList<ToolId> ids;
        for (const QuickAction& a : home()->quickActions()) {
            ids.append(a.tool);
        }
        return ids;
    }
    // The texts come in the order of the rows, which is how the order of the tasks is checked. The
    // name must be that of a label present in each row, such as the title or the age.
    QStringList taskLabels(const QString& name) const
    {
        QStringList texts;
        for (auto* row : home()->findChildren<QWidget*>(QStringLiteral("home-task-row"))) {
            texts << row->findChild<KitLabel*>(name)->text();
        }
        return texts;
    }
    // A job that made a file, so the manager keeps it however quick it was.
    void runQuickJob(const QString& title, std::optional<ToolId> tool = std::nullopt)
    {
        SubmitOptions options;
        options.toolId = tool;
        // The file is on disk before the job starts; the job itself only reports its path.
        const QString output = writeSizedFile(path(title + QStringLiteral(".pdf")), 10);
        // The lambda is no coroutine itself but calls one that takes its arguments by value. The
        // running job thus holds its own copy of the path and does not depend on the lambda's
        // captures staying alive.
        runTask(services->jobs()->submit<void>(
            title, [output](JobContext job) { return recordOutput(output, job); }, options));
    }
    static JobTask<void> recordOutput(QString output, JobContext job)
    {
        job.addOutput(output);
        co_return;
    }
    // False while nothing is listed yet, so a wait on it covers both the end of the load and the
    // number of files.
    bool loadedCount(int n) const { return home()->recentFiles() && home()->recentFiles()->size() == n; }
    QByteArray largePdf() const
    {
        // A real PDF grown past 5 MiB by a comment after its end.
        QByteArray pdf = numberedPdf(2);
        // 5 MiB is 5,242,880 bytes; the 5,300,000 added here pass it whatever the size of the two
        // pages. The percent sign opens a PDF comment, which keeps the padding out of the
        // document's content.
        pdf += "\n%" + QByteArray(5300000, 'x') + "\n";
        return pdf;
    }
};

// A recent lister whose first listing reads the library and then holds its
// answer until the test lets it go; later listings answer at once.
struct HeldListing {
    // The test sets releaseFirst, and the other three are written by the lister. firstListed says
    // that the early listing has read the library, firstAnswered that it is about to return.
    int calls = 0;
    bool firstListed = false;
    bool releaseFirst = false;
    bool firstAnswered = false;
};

// Shared, so that a listing still held when a test fails has its own state.
QCoro::Task<QList<LibraryFile>> listRecentHoldingTheFirst(LibraryService* library, std::shared_ptr<HeldListing> held)
{
    // The number is taken before anything is awaited, so it follows the order in which the
    // listings were started, not the order in which they end.
    const int call = ++held->calls;
    // Read before the hold, so the first answer lacks files that were added while it waited.
    QList<LibraryFile> files = co_await library->recent([](const QString&) { return true; }, 30);
    if (call == 1) {
        held->firstListed = true;
        while (!held->releaseFirst) {
            // Waiting by co_await leaves the event loop running, so the second load can start and
            // finish in the meantime.
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        held->firstAnswered = true;
    }
    co_return files;
}

} // namespace

TEST_F(DesktopHomeTest, EmptyLibraryShowsTheNoteOneOpenCellAndMergeAndSignWithoutFile)
{
    EXPECT_NE(app->findChild<ShellScreen*>()->home(), nullptr);
    EXPECT_TRUE(home()->recentFiles()->isEmpty());
    auto* note = home()->findChild<QWidget*>(QStringLiteral("home-empty-note"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(waitUntil([&] { return note->isVisible(); }, 1000));
    EXPECT_EQ(named(QStringLiteral("home-file-card")).size(), 0);
    EXPECT_EQ(named(QStringLiteral("home-open-another")).size(), 1);
    // With no large PDF in the library there is nothing to compress, so that action is missing.
    // The cards below follow this order, which makes the second one sign.
    EXPECT_EQ(actionTools(), (QList<ToolId>{ToolId::mergePdf, ToolId::signPdf}));
    for (bool dark : {false, true}) {
        setTheme(dark);
        keep(dark ? QStringLiteral("home-empty-dark") : QStringLiteral("home-empty-light"));
    }

    // Sign opens with no file.
    QList<QAbstractButton*> cards = named(QStringLiteral("home-quick-action"));
    ASSERT_EQ(cards.size(), 2);
    cards[1]->click();
    ASSERT_TRUE(waitUntil([&] { return topName() == toolRouteName(ToolId::signPdf); }, 2000));
    EXPECT_TRUE(scope->toolInput().pending().isEmpty());
}

TEST_F(DesktopHomeTest, NewFilesShowWithPreviewsKindMarksAndQuickActionsInGridAndList)
{
    // The ages are in seconds. The large PDF is the oldest file here, so the compress action must
    // find it by its size, while sign goes by age and takes the letter.
    const QString large = addFile(QStringLiteral("Annual report.pdf"), QStringLiteral("PDFs"), largePdf(), 400);
    const QString small = addFile(QStringLiteral("2026 invoice.pdf"), QStringLiteral("PDFs"), numberedPdf(1), 300);
    const QString broken = addFile(QStringLiteral("Broken.pdf"), QStringLiteral("PDFs"), "%PDF-1.7\nnot a pdf", 200);
    const QString photo = addFile(QStringLiteral("Photo.png"), QStringLiteral("Images"), pngBytes(600, 400), 100);
    const QString newest = addFile(QStringLiteral("Letter.pdf"), QStringLiteral("PDFs"), numberedPdf(3), 10);
    addFile(QStringLiteral("Notes.docx"), QStringLiteral("Documents"), "PK", 50);
    // Shared files are never listed, however new.
    addFile(QStringLiteral("Sent.pdf"), QStringLiteral("Shared/Sent"), numberedPdf(1), 0);
    touchLibrary();
    // Seven files were added, and the shared one does not count.
    ASSERT_TRUE(waitUntil([&] { return loadedCount(6); }, 5000));
    EXPECT_EQ(home()->recentFiles()->first().file, newest);
    EXPECT_EQ(home()->findChild<QWidget*>(QStringLiteral("home-empty-note")), nullptr);
    EXPECT_EQ(named(QStringLiteral("home-file-card")).size(), 6);
    EXPECT_EQ(named(QStringLiteral("home-open-another")).size(), 1);

    // Previews for the readable PDFs and the image; the broken PDF and the
    // office file keep their sheet or mark.
    ASSERT_TRUE(waitUntil(
        [&] {
            return thumbOf(large)->showsPreview() && thumbOf(small)->showsPreview() && thumbOf(newest)->showsPreview()
                && thumbOf(photo)->showsPreview();
        },
        20000));
    drainEvents(); // what is queued has run: no wrong preview of the broken file
    EXPECT_FALSE(thumbOf(broken)->showsPreview());
    EXPECT_EQ(thumbOf(photo)->kind(), FileKind::image);

    // Compress names the large PDF, sign takes the newest PDF.
    ASSERT_EQ(actionTools(), (QList<ToolId>{ToolId::compressPdf, ToolId::mergePdf, ToolId::signPdf}));
    // The actions stand in the order checked above: 0 is compress, 1 merge and 2 sign.
    EXPECT_EQ(home()->quickActions()[0].file, large);
    EXPECT_TRUE(home()->quickActions()[0].subtitle.startsWith(QStringLiteral("Annual report.pdf is ")));
    EXPECT_EQ(home()->quickActions()[2].file, newest);
    // The loop ends on dark, so the pictures that follow stay dark until the theme is set again.
    for (bool dark : {false, true}) {
        setTheme(dark);
        keep(dark ? QStringLiteral("home-full-dark") : QStringLiteral("home-full-light"));
    }

    // List and back: no new render, the previews come from the shared cache.
    const int renders = scope->previews().renders();
    named(QStringLiteral("home-list-segment")).first()->click();
    ASSERT_TRUE(waitUntil([&] { return !home()->gridMode(); }, 1000));
    EXPECT_EQ(named(QStringLiteral("home-file-row")).size(), 6);
    EXPECT_EQ(named(QStringLiteral("home-open-another")).size(), 0);
    keep(QStringLiteral("home-list-dark"));
    named(QStringLiteral("home-grid-segment")).first()->click();
    ASSERT_TRUE(waitUntil([&] { return home()->gridMode(); }, 1000));
    // The change of view makes new thumbs, which have to get their pictures again from the cache.
    ASSERT_TRUE(waitUntil([&] { return thumbOf(newest)->showsPreview(); }, 2000));
    EXPECT_EQ(scope->previews().renders(), renders);

    // Arabic, right to left.
    runTask(services->locale()->setLocale(Locale(QStringLiteral("ar"))));
    ASSERT_TRUE(waitUntil(
        [&] {
            return home()->findChild<QAbstractButton*>(QStringLiteral("home-open-file"))->text()
                == app->catalogue()->desktopOpenFileButton();
        },
        2000));
    ASSERT_TRUE(waitUntil([&] { return thumbOf(newest)->showsPreview(); }, 2000));
    // Each card's name and size read as written ("2026 invoice.pdf" keeps its
    // year in front, a size its number before its unit) beside the Arabic age.
    const QList<QAbstractButton*> cards = named(QStringLiteral("home-file-card"));
    ASSERT_EQ(cards.size(), home()->recentFiles()->size());
    for (int i = 0; i < cards.size(); ++i) {
        const QString shown = drawnText(cards[i]->text(), LineDirection::rightToLeft);
        EXPECT_TRUE(shown.contains(home()->recentFiles()->at(i).name())) << shown.toStdString();
        EXPECT_TRUE(shown.contains(formatBytes(home()->recentFiles()->at(i).size))) << shown.toStdString();
    }
    keep(QStringLiteral("home-full-dark-ar"));
    setTheme(false);
    keep(QStringLiteral("home-full-light-ar"));
    // Without a locale of its own the app goes back to its default language.
    runTask(services->locale()->setLocale(std::nullopt));
}

// In every language the quick actions show their whole title and reason:
// each wraps in the card's text column, no line is elided or wider than the
// column, and the card is as tall as its lines.
// Pictures that cannot be made (an SVG saved as a PNG, a progressive JPEG
// whose coefficients libjpeg would hold whole past the budget) show the
// broken-picture mark, and the home beside them shows as ever.
TEST_F(DesktopHomeTest, PicturesThatCannotBeShownShowTheBrokenPictureMark)
{
    QByteArray progressive = orvel::testing::cmykJpeg();
    // FF C0 marks the frame header of a baseline JPEG. Changing its second byte to C2 declares the
    // picture progressive, without touching the coded data.
    const qsizetype frame = progressive.indexOf("\xff\xc0");
    ASSERT_GT(frame, 0);
    progressive[frame + 1] = char(0xC2);
    // After the two marker bytes come two for the length and one for the sample precision, so the
    // height starts at offset 5 and the width at 7. Both are stored high byte first: 6000 becomes
    // 23 and 112, as 23 * 256 + 112 = 6000. At two bytes a coefficient, 6000 * 6000 * 4 * 2 gives
    // the 288 MB.
    for (int i : {5, 7}) { // 6000 x 6000, four components: 288 MB of coefficients
        progressive[frame + i] = char(6000 >> 8);
        progressive[frame + i + 1] = char(6000 & 0xFF);
    }
    const QString svg = addFile(QStringLiteral("holiday.png"), QStringLiteral("Images"),
                                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\"><rect "
                                "width=\"30\" height=\"20\"/></svg>",
                                30);
    const QString jpeg = addFile(QStringLiteral("beach.jpg"), QStringLiteral("Images"), progressive, 20);
    const QString photo = addFile(QStringLiteral("Photo.png"), QStringLiteral("Images"), pngBytes(600, 400), 10);
    touchLibrary();
    ASSERT_TRUE(waitUntil([&] { return loadedCount(3); }, 5000));
    ASSERT_TRUE(waitUntil(
        [&] {
            return thumbOf(svg)->showsBrokenImage() && thumbOf(jpeg)->showsBrokenImage()
                && thumbOf(photo)->showsPreview();
        },
        20000));
    EXPECT_FALSE(thumbOf(photo)->showsBrokenImage());
    keep(QStringLiteral("home-broken-pictures"));
}

TEST_F(DesktopHomeTest, QuickActionsShowTheirWholeTextsInEveryLanguage)
{
    // A file this large brings up the compress action, so three cards are tested and one of them
    // has a file name in its reason.
    addFile(QStringLiteral("Annual report.pdf"), QStringLiteral("PDFs"), largePdf(), 60);
    touchLibrary();
    ASSERT_TRUE(waitUntil([&] { return loadedCount(1); }, 5000));
    // A line break swallows the space it falls on, so joined lines and the whole text are compared
    // without spaces: "Merge" and "files" match "Merge files".
    const auto letters = [](QString text) { return text.remove(QLatin1Char(' ')); };
    for (const Locale& locale : AppLocalizations::appLocales()) {
        SCOPED_TRACE(locale.toString().toStdString());
        runTask(services->locale()->setLocale(locale));
        const QString merge = lookupAppLocalizations(locale)->desktopQuickMerge();
        QList<QuickActionCard*> cards;
        // The cards are collected again on each poll, because the new language may replace them.
        // The title of the middle card, merge, tells that the new texts have arrived.
        ASSERT_TRUE(waitUntil(
            [&] {
                cards = home()->findChildren<QuickActionCard*>();
                return cards.size() == 3 && cards[1]->action().title == merge && cards[1]->isVisible();
            },
            2000));
        settleWindow();
        for (QuickActionCard* card : cards) {
            const QuickAction& action = card->action();
            SCOPED_TRACE(action.subtitle.toStdString());
            const QRectF box = card->textBox();
            EXPECT_TRUE(QRectF(card->rect()).contains(box));
            // The lines are measured in the text styles given here, so these must stay equal to
            // what the card paints with.
            const std::pair<QStringList, TextStyle> texts[] = {{card->titleLines(), homeText(QColor(), 13, 600)},
                                                               {card->subtitleLines(), homeText(QColor(), 12)}};
            const QString whole[] = {action.title, action.subtitle};
            for (int i = 0; i < 2; ++i) {
                const auto& [lines, style] = texts[i];
                // An elided line would lack letters of the whole text or hold an ellipsis, and
                // either breaks the equality.
                EXPECT_EQ(letters(lines.join(QString())), letters(whole[i]));
                const QFontMetricsF metrics(kit::fontOf(style, whole[i]));
                for (const QString& line : lines) {
                    // Checked line by line, as the letters could be complete and still run out of
                    // the column.
                    EXPECT_LE(metrics.horizontalAdvance(line), box.width()) << line.toStdString();
                }
            }
        }
    }
    runTask(services->locale()->setLocale(std::nullopt));
}

// A landscape first page fits whole on its card: both its side edges show. A
// PDF that cannot be drawn shows the PDF mark, never an empty sheet.
TEST_F(DesktopHomeTest, PdfCardsShowTheWholeFirstPageOrTheirMark)
{
    const QString broken = addFile(QStringLiteral("Broken.pdf"), QStringLiteral("PDFs"), "%PDF-1.7\nnot a pdf", 20);
    // The picture is a landscape A4 page at one pixel to the point. Its stripes cover x from 0 to
    // 69 and from 772 to 841, so cropping to the middle would lose one or both.
    QImage page(842, 595, QImage::Format_RGB888);
    page.fill(Qt::white);
    {
        // The inner block ends the painter before the image is encoded.
        QPainter p(&page);
        p.fillRect(0, 0, 70, 595, QColor(220, 30, 30));
        p.fillRect(772, 0, 70, 595, QColor(30, 30, 220));
    }
    const QString wide = addFile(QStringLiteral("Wide.pdf"), QStringLiteral("PDFs"),
        PdfImageWriter::build({jpegPage(page, 90, 841.89, 595.28)}), 10);
    touchLibrary();
    ASSERT_TRUE(waitUntil([&] { return loadedCount(2) && thumbOf(wide) && thumbOf(wide)->showsPreview(); }, 20000));
    settleWindow();
    const QImage shown = thumbOf(wide)->grab().toImage();
    int red = 0, blue = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            // The limits are wide because JPEG and scaling shift the colours: the stripe's 220,
            // 30, 30 passes with room to spare, and white fails on its green and blue.
            red += c.red() > 170 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
            blue += c.blue() > 170 && c.red() < 90 && c.green() < 90 ? 1 : 0;
        }
    }
    EXPECT_GT(red, 100);
    EXPECT_GT(blue, 100);

    EXPECT_FALSE(thumbOf(broken)->showsPreview());
    const QImage mark = thumbOf(broken)->grab().toImage();
    // A square of 28 by 28 around the centre, 784 pixels in all. More than 20 of them must be
    // darker than an empty white sheet.
    const QRect middle(mark.width() / 2 - 14, mark.height() / 2 - 14, 28, 28);
    int grey = 0;
    // QRect's bottom and right are the last row and column inside it, so the loops include them.
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
        for (int x = middle.left(); x <= middle.right(); ++x) {
            grey += mark.pixelColor(x, y).lightness() < 200 ? 1 : 0;
        }
    }
    EXPECT_GT(grey, 20);
    for (bool dark : {false, true}) {
        setTheme(dark);
        keep(dark ? QStringLiteral("home-pdf-cards-dark") : QStringLiteral("home-pdf-cards-light"));
    }
}

// In a small window the side panel folds away and comes back when there is room.
TEST_F(DesktopHomeTest, TheSidePanelFoldsAwayInASmallWindow)
{
    auto* panel = home()->findChild<QWidget*>(QStringLiteral("home-side-panel"));
    ASSERT_NE(panel, nullptr);
    const QSize before = scope->size();
    struct Case {
        QSize size;
        bool shown;
    };
    // The order matters: the panel folds first and must then come back. 960 is narrower than 1280
    // and still has room for it.
    for (const Case& c : {Case{QSize(800, 560), false}, Case{QSize(1280, 720), true}, Case{QSize(960, 600), true}}) {
        SCOPED_TRACE(c.size.width());
        scope->resize(c.size);
        // Folded away, it leaves the whole width to the column.
        ASSERT_TRUE(waitUntil(
            [&] { return panel->isVisible() == c.shown && (c.shown || home()->scrollArea()->width() == home()->width()); },
            2000));
        if (!c.shown) {
            keep(QStringLiteral("home-800x560"));
        }
    }
    scope->resize(before);
}

TEST_F(DesktopHomeTest, CardsOpenTheirFileAndAQuickActionsJobShowsInTheTaskBlock)
{
    QStringList opened;
    scope->libraryNavigation().openFile = [&](QWidget*, QString file) { opened.append(file); };
    const QString large = addFile(QStringLiteral("Big.pdf"), QStringLiteral("PDFs"), largePdf(), 60);
    touchLibrary();
    ASSERT_TRUE(waitUntil([&] { return loadedCount(1); }, 5000));
    named(QStringLiteral("home-file-card")).first()->click();
    EXPECT_EQ(opened, QStringList{large});

    auto* noTasks = home()->findChild<QWidget*>(QStringLiteral("home-task-row"));
    EXPECT_EQ(noTasks, nullptr);
    // The gate keeps the job running until it is released, so the running state can be seen for
    // certain. The tool screen gets a pointer to it, so the gate has to outlive the job.
    Gate gate;
    // Turns null by itself when the screen is deleted, so the checks below never see a dangling
    // pointer.
    QPointer<GatedToolScreen> screen;
    setToolScreen(ToolId::compressPdf, [&](const ToolScreenRequest& r) {
        auto* s = new GatedToolScreen(&gate, services.get(), r.input);
        screen = s;
        return s;
    });
    // Big.pdf is over the size limit, so compress is the first action and its card passes that
    // file on.
    named(QStringLiteral("home-quick-action")).first()->click();
    ASSERT_TRUE(waitUntil([&] { return screen && topName() == toolRouteName(ToolId::compressPdf); }, 2000));
    EXPECT_EQ(screen->input(), large);
    screen->start();
    // The home lies under the tool's route here, and its task block is updated all the same.
    ASSERT_TRUE(waitUntil([&] { return home()->findChild<QWidget*>(QStringLiteral("home-task-running")); }, 2000));
    gate.released = true;
    ASSERT_TRUE(waitUntil([&] { return home()->findChild<QWidget*>(QStringLiteral("home-task-done")); }, 5000));
    // The job's output lands in the library, and the home lists it.
    ASSERT_TRUE(waitUntil([&] { return loadedCount(2); }, 5000));
    // The output is newer than Big.pdf, which was given an age of 60 seconds, so it comes first.
    EXPECT_EQ(QFileInfo(home()->recentFiles()->first().file).fileName(), QStringLiteral("small.pdf"));
}

TEST_F(DesktopHomeTest, OnlyTheNewestLoadPublishes)
{
    addFile(QStringLiteral("First.pdf"), QStringLiteral("PDFs"), numberedPdf(1), 100);
    LibraryService* library = services->library();
    auto held = std::make_shared<HeldListing>();
    home()->setRecentLister([library, held] { return listRecentHoldingTheFirst(library, held); });
    // The setup has already loaded the home, so the count is compared with this value and not with
    // zero.
    const int before = home()->loadGeneration();
    home()->load();
    // The first listing must have read the library before the second file is added, or it would
    // hold both files and the two answers could not be told apart.
    ASSERT_TRUE(waitUntil([&] { return held->firstListed; }, 5000));
    addFile(QStringLiteral("Second.pdf"), QStringLiteral("PDFs"), numberedPdf(1), 0);
    home()->load();
    // A load counts as soon as it starts, even though the first one has not answered yet.
    EXPECT_EQ(home()->loadGeneration(), before + 2);
    ASSERT_TRUE(waitUntil([&] { return loadedCount(2); }, 5000));
    // The first load, listed early, answers last.
    held->releaseFirst = true;
    ASSERT_TRUE(waitUntil([&] { return held->firstAnswered; }, 5000));
    // The flag is set just before the lister returns, so the events are run once more to let the
    // home receive the late answer.
    QCoreApplication::processEvents();
    EXPECT_EQ(held->calls, 2);
    // The late answer holds one file. Had it been published, the count would have dropped from two
    // to one.
    EXPECT_TRUE(loadedCount(2));
}

TEST_F(DesktopHomeTest, FilesListedAheadAreInTheFirstFrameOnlyWhileTheLibraryIsUnchanged)
{
    addFile(QStringLiteral("Letter.pdf"), QStringLiteral("PDFs"), numberedPdf(1), 10);
    LibraryService* library = services->library();
    // Unchanged comes first, since the other pass adds Memo.pdf to the library for good. The
    // second pass therefore expects both files, with Memo at 5 seconds ahead of Letter at 10.
    for (const bool changedSince : {false, true}) {
        SCOPED_TRACE(changedSince ? "changed since" : "unchanged");
        library->listRecentAhead(DesktopHome::recentCount);
        ASSERT_TRUE(waitUntil([&] { return library->hasRecentListedAhead(); }, 5000));
        QStringList expected{QStringLiteral("Letter.pdf")};
        if (changedSince) {
            addFile(QStringLiteral("Memo.pdf"), QStringLiteral("PDFs"), numberedPdf(1), 5);
            library->announceChange();
            expected.prepend(QStringLiteral("Memo.pdf"));
        }
        auto* fresh = new DesktopHome;
        AppScope holder(services.get(), fresh);
        int builds = 0;
        // Connected before the window is shown, so the build made on showing is counted.
        QObject::connect(fresh, &DesktopHome::rebuilt, [&] { ++builds; });
        holder.resize(1280, 800);
        holder.show();
        // The prepared listing is given up in both passes: used when nothing has changed, dropped
        // when the library has.
        EXPECT_FALSE(library->hasRecentListedAhead());
        if (!changedSince) {
            // What the first frame shows, before any event is handled.
            ASSERT_TRUE(fresh->recentFiles().has_value());
            EXPECT_EQ(fresh->findChild<QWidget*>(QStringLiteral("home-skeleton")), nullptr);
        }
        // An overtaken listing is never shown: the home lists the files again.
        ASSERT_TRUE(waitUntil([&] { return fresh->recentFiles().has_value(); }, 5000));
        QStringList names;
        for (const LibraryFile& file : *fresh->recentFiles()) {
            names << file.name();
        }
        EXPECT_EQ(names, expected);
        // What the build queued runs out. A second build would come from a
        // second load, which counts as it starts, before its listing runs.
        drainEvents();
        if (!changedSince) {
            EXPECT_EQ(builds, 1); // no second build
        }
        EXPECT_EQ(fresh->loadGeneration(), 1);
    }
}

TEST_F(DesktopHomeTest, ALargeLibraryShowsTheSkeletonFirstAndAtMostThirtyPreviews)
{
    const QString root = services->storage()->libraryRoot();
    QDir().mkpath(root + QStringLiteral("/Documents"));
    for (int i = 0; i < 1965; ++i) {
        QFile f(root + QStringLiteral("/Documents/note-%1.txt").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write("n");
        // Written out before the time is set; data still in the buffer would reach the disk on
        // closing and make the file new again.
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime);
    }
    const QByteArray pdf = numberedPdf(1);
    for (int i = 0; i < 35; ++i) {
        // The scans are 966 to 1000 seconds old and the notes two days, so the newest files are
        // PDFs and each card listed needs a preview. With the 1965 notes the library holds 2000
        // files.
        addFile(QStringLiteral("Scan %1.pdf").arg(i), QStringLiteral("PDFs"), pdf, 1000 - i);
    }
    auto* fresh = new DesktopHome;
    AppScope holder(services.get(), fresh);
    // The new window has a preview cache of its own.
    const int renders = holder.previews().renders();
    holder.resize(1280, 800);
    holder.show();
    QApplication::processEvents();
    // The first frame is there while the listing still runs.
    EXPECT_FALSE(fresh->recentFiles().has_value());
    EXPECT_NE(fresh->findChild<QWidget*>(QStringLiteral("home-skeleton")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return fresh->recentFiles().has_value(); }, 20000));
    // Files past the limit get no card, no thumb and, as the count below shows, no render.
    EXPECT_EQ(fresh->recentFiles()->size(), DesktopHome::recentCount);
    EXPECT_EQ(fresh->findChildren<PageThumb*>().size(), DesktopHome::recentCount);
    EXPECT_EQ(holder.previews().renders() - renders, DesktopHome::recentCount);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Collected again on each poll, so thumbs replaced in the meantime are not touched.
            for (PageThumb* t : fresh->findChildren<PageThumb*>()) {
                if (!t->showsPreview()) {
                    return false;
                }
            }
            return true;
        },
        30000));
}

TEST_F(DesktopHomeTest, TheTaskBlockListsTheNewestFourNewestFirstInTheLanguageOnScreen)
{
    // Each job is awaited before the next one starts, so they end in the order of their numbers.
    // The block has four rows, and Job 1 drops out.
    for (int i = 1; i <= 5; ++i) {
        runQuickJob(QStringLiteral("Job %1").arg(i));
    }
    ASSERT_TRUE(waitUntil([&] { return taskLabels(QStringLiteral("home-task-title")).size() == 4; }, 2000));
    EXPECT_EQ(taskLabels(QStringLiteral("home-task-title")), (QStringList{"Job 5", "Job 4", "Job 3", "Job 2"}));

    // A new job comes in at the top; a tool's job is named in the language on screen.
    runQuickJob(AppTool::byId(ToolId::compressPdf).title(), ToolId::compressPdf);
    ASSERT_TRUE(waitUntil([&] { return taskLabels(QStringLiteral("home-task-title")).first() == "Compress PDF"; }, 2000));
    // The new job takes the first row and pushes Job 2 out.
    EXPECT_EQ(taskLabels(QStringLiteral("home-task-title")).mid(1), (QStringList{"Job 5", "Job 4", "Job 3"}));
    runTask(services->locale()->setLocale(Locale(QStringLiteral("de"))));
    const QString german = AppTool::byId(ToolId::compressPdf).title(*app->catalogue());
    // If both languages gave the same title, the wait below would pass without showing that
    // anything had changed.
    ASSERT_NE(german, QStringLiteral("Compress PDF"));
    ASSERT_TRUE(waitUntil([&] { return taskLabels(QStringLiteral("home-task-title")).first() == german; }, 2000));
    // A title a screen made up stays as it was given.
    EXPECT_EQ(taskLabels(QStringLiteral("home-task-title")).at(1), QStringLiteral("Job 5"));
    runTask(services->locale()->setLocale(std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return taskLabels(QStringLiteral("home-task-title")).first() == "Compress PDF"; }, 2000));

    // The block and a file's card tell the same compact age, by the same function.
    addFile(QStringLiteral("Letter.pdf"), QStringLiteral("PDFs"), numberedPdf(1), 90);
    touchLibrary();
    ASSERT_TRUE(waitUntil([&] { return loadedCount(1); }, 5000));
    // The age is the last part of the card's text, after the final separator. 90 seconds show as a
    // whole minute, rounded down.
    const QString cardAge = named(QStringLiteral("home-file-card")).first()->text().section(QStringLiteral(" · "), -1);
    EXPECT_EQ(cardAge, QStringLiteral("1M"));
    // The newest job ended moments ago, too short a time for a number.
    EXPECT_EQ(taskLabels(QStringLiteral("home-task-age")).first(), QStringLiteral("NOW"));
    keep(QStringLiteral("home-tasks"));
}
