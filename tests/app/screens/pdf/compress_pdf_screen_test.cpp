#include "pdf_tool_fixture.h"
#include "support/field_font_pdf.h"
#include "support/process_status.h"

#include "l10n/app_localizations_en.h"
#include "screens/home/desktop_home.h"
#include "screens/pdf/compress_pdf_screen.h"
#include "ui/desktop/command_palette.h"
#include "ui/flow/conversion_heads_up.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/notice.h"
#include "ui/kit/segment_track.h"
#include "ui/workspace/workspace_controller.h"

#include <QFile>
#include <QSlider>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <limits>


using namespace orvel;
using namespace orvel::testing;

namespace {

const QString lowWarning = QStringLiteral(
    "Below 40% the pictures in the PDF drop under 110 dpi, and small text in scans may become unreadable.");
const QString recommended = QStringLiteral("Recommended: keeps text sharp and scans easy to read.");

class CompressPdfScreenTest : public PdfToolTest {
protected:
    CompressPdfScreen* openWith(const QString& file)
    {
        return openScreen<CompressPdfScreen>(ToolId::compressPdf, file);
    }
    static void chooseTarget(CompressPdfScreen* screen)
    {
        SegmentTrack* segments = screen->modeChoice();
        QTest::mouseClick(segments, Qt::LeftButton, {}, segments->segmentRect(1).center().toPoint());
        QApplication::processEvents();
    }
    // Moves the quality slider to value (steps of 5 from 30).
    static void slideTo(CompressPdfScreen* screen, int value)
    {
        screen->qualitySlider()->slider()->setValue((value - 30) / 5);
        QApplication::processEvents();
    }
    static QStringList shownNotices(QWidget* screen)
    {
        QStringList texts;
        for (Notice* notice : screen->findChildren<Notice*>()) {
            if (notice->isVisible()) {
                texts << notice->accessibleName();
            }
        }
        return texts;
    }
};

} // namespace

TEST(CompressPdfScreenRules, QualityLabelsAndTargetTexts)
{
    AppLocalizationsEn en;
    const QList<std::pair<double, QString>> labels{{30, "Smallest"},     {34, "Smallest"}, {35, "Small"},
                                                   {50, "Small"},        {55, "Balanced"}, {79, "Balanced"},
                                                   {80, "High quality"}, {95, "High quality"}};
    for (const auto& [quality, label] : labels) {
        EXPECT_EQ(CompressPdfScreen::qualityLabel(en, quality), label) << quality;
    }
    const QList<std::pair<QString, qint64>> targets{
        {"1000", 1000}, {"20", 20}, {"", 0}, {"abc", 0}, {"12.5", 0}, {"99999999999999999999", 0}};
    for (const auto& [text, value] : targets) {
        EXPECT_EQ(CompressPdfScreen::targetKbValue(text), value) << text.toStdString();
    }
}

TEST_F(CompressPdfScreenTest, TargetIsRiskyBelowATenthOfTheFile)
{
    const QString file = writeInput(QStringLiteral("big.pdf"), 2000000);
    EXPECT_TRUE(CompressPdfScreen::targetIsRisky(file, QStringLiteral("150")));  // 153,600 < 200,000
    EXPECT_FALSE(CompressPdfScreen::targetIsRisky(file, QStringLiteral("200"))); // 204,800
    EXPECT_FALSE(CompressPdfScreen::targetIsRisky(file, QStringLiteral("19")));
    EXPECT_FALSE(CompressPdfScreen::targetIsRisky(std::nullopt, QStringLiteral("150")));
    EXPECT_FALSE(CompressPdfScreen::targetIsRisky(path("gone.pdf"), QStringLiteral("150")));

    CompressPdfScreen* screen = openWith(file);
    ASSERT_NE(screen, nullptr);
    chooseTarget(screen);
    EXPECT_EQ(screen->targetField()->text(), QStringLiteral("1000"));
    typeInto(screen->targetField(), QStringLiteral("150"));
    EXPECT_TRUE(shownNotices(screen).contains(QStringLiteral(
        "This target is very small for this file, probably below what keeps text readable. Orvel will stop at the "
        "smallest safe size and tell you what it reached.")));
    typeInto(screen->targetField(), QStringLiteral("200"));
    EXPECT_TRUE(shownNotices(screen).isEmpty());
}

// The road of one request: the palette's Enter opens the screen, the file
// chosen there runs as a job, the done sheet shows the sizes before and
// after, and the smaller file is in the library.
TEST_F(CompressPdfScreenTest, FromThePaletteToTheSmallerFileInTheLibrary)
{
    const QString input = writePdf(QStringLiteral("photos.pdf"), photoPdf(2));
    QCoro::Task<void> palette = showCommandPalette(app->workspace());
    CommandPalette* shown = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (shown = app->findChild<CommandPalette*>()) && shown->isVisible(); }));
    QTest::keyClicks(shown->searchField(), QStringLiteral("compress"));
    QTest::keyClick(shown->searchField(), Qt::Key_Return);
    CompressPdfScreen* screen = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        screen = navigator()->top() ? qobject_cast<CompressPdfScreen*>(navigator()->top()->content()) : nullptr;
        return screen && screen->primaryButton();
    }));
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
    EXPECT_EQ(screen->modeChoice(), nullptr);
    screen->takeFile(input); // as the slot hands over a file
    ASSERT_TRUE(waitUntil([&] { return screen->modeChoice() && screen->modeChoice()->isVisible(); }));
    EXPECT_EQ(screen->mode(), CompressPdfScreen::Mode::quality);
    EXPECT_EQ(screen->quality(), 60);
    EXPECT_EQ(screen->qualitySlider()->valueText(), QStringLiteral("60%"));
    EXPECT_EQ(shownNotices(screen), QStringList{recommended});
    EXPECT_EQ(screen->primaryButton()->shownText(), QStringLiteral("Compress"));

    DoneSheet* done = runToSheet(screen);
    ASSERT_NE(done, nullptr);
    const QStringList outputs = done->request().outputs;
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_EQ(QFileInfo(outputs[0]).fileName(), QStringLiteral("photos-compressed.pdf"));
    EXPECT_EQ(libraryPdfs(), outputs);
    EXPECT_LT(QFileInfo(outputs[0]).size(), QFileInfo(input).size());
    EXPECT_EQ(inspect(outputs[0]).pageCount, 2);
    const QString message = done->request().message.value_or(QString());
    EXPECT_TRUE(message.contains(QStringLiteral(" → ")) && message.endsWith(QStringLiteral("smaller)")))
        << message.toStdString();
    // Nothing to tell beside the sizes: no heads-up.
    EXPECT_TRUE(done->request().warnings.isEmpty());
    EXPECT_FALSE(done->findChild<ConversionHeadsUp*>()->isVisible());
    // A copy: jobs() hands out a list of its own, gone after the statement.
    const auto job = services->jobs()->jobs().last();
    EXPECT_EQ(job->status, JobStatus::done);
    EXPECT_EQ(job->title, QStringLiteral("Compress PDF"));
    EXPECT_EQ(job->subtitle, QStringLiteral("photos.pdf"));
    EXPECT_EQ(job->summary, message);
}

// A form whose field types in the page's embedded font: the font stays
// whole, and the done sheet's heads-up says why the file is still large.
TEST_F(CompressPdfScreenTest, TheDoneSheetTellsOfTheFormsFontsKeptWhole)
{
    const QByteArray form = fieldFontPdf(true);
    if (form.isEmpty()) {
        GTEST_SKIP() << fieldFontPath() << " is not installed (tools/setup)";
    }
    CompressPdfScreen* screen = openWith(writePdf(QStringLiteral("form.pdf"), form));
    ASSERT_NE(screen, nullptr);
    DoneSheet* done = runToSheet(screen);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->request().warnings,
              (QList<sheaf::PdfConversionWarning>{{QStringLiteral("form_fonts_kept"), QString()}}));
    const QString told = QStringLiteral("Fonts of the form's fields were kept whole, so the fields can still be "
                                        "filled in. The file may stay larger.");
    const auto shown = [&] {
        const ConversionHeadsUp* headsUp = doneSheet(screen)->findChild<ConversionHeadsUp*>();
        return headsUp && headsUp->isVisible() && headsUp->messages() == QStringList{told};
    };
    EXPECT_TRUE(shown());
    const QStringList lines = paintedLines(done);
    EXPECT_TRUE(lines.contains(QStringLiteral("Heads up"))) << lines.join('|').toStdString();
    renderShots(QStringLiteral("compress_pdf_form_fonts"));
    // The sheet the theme switches built anew tells it as well.
    EXPECT_TRUE(shown());
}

TEST_F(CompressPdfScreenTest, LowQualityWarnsAndAsksAndNoRunsNothing)
{
    const QString input = writePdf(QStringLiteral("photos.pdf"), photoPdf(1));
    CompressPdfScreen* screen = openWith(input);
    ASSERT_NE(screen, nullptr);
    const QList<std::tuple<int, QString, QStringList>> steps{{50, "Small", {}},
                                                             {35, "Small", {lowWarning}},
                                                             {30, "Smallest", {lowWarning}},
                                                             {80, "High quality", {}},
                                                             {70, "Balanced", {recommended}}};
    for (const auto& [value, label, notices] : steps) {
        slideTo(screen, value);
        EXPECT_EQ(screen->quality(), value);
        EXPECT_EQ(screen->qualitySlider()->findChildren<KitLabel*>().first()->text(), label) << value;
        EXPECT_EQ(shownNotices(screen), notices) << value;
    }
    slideTo(screen, 35);
    screen->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 2000));
    EXPECT_EQ(dialogText(), QStringLiteral("Quality may be too low"));
    EXPECT_EQ(dialogText("orvelDialogContent"),
              QStringLiteral("At 35% scanned pages drop under 110 dpi and small text may become unreadable. Your "
                             "original file stays untouched. Compress anyway?"));
    answer(QStringLiteral("Cancel"));
    drainEvents(); // what is queued has run: no wrong start
    EXPECT_EQ(jobCount(), 0);
}

TEST_F(CompressPdfScreenTest, ATargetBelowTwentyKilobytesRunsNothing)
{
    const QString input = writePdf(QStringLiteral("photos.pdf"), photoPdf(1));
    CompressPdfScreen* screen = openWith(input);
    ASSERT_NE(screen, nullptr);
    chooseTarget(screen);
    ASSERT_EQ(screen->mode(), CompressPdfScreen::Mode::target);
    for (const QString& text : {QStringLiteral("19"), QString(), QStringLiteral("abc")}) {
        typeInto(screen->targetField(), text);
        screen->primaryButton()->click();
        QApplication::processEvents();
        EXPECT_EQ(snackText(), QStringLiteral("Enter a target of at least 20 KB.")) << text.toStdString();
    }
    drainEvents(); // what is queued has run: no wrong start
    EXPECT_EQ(jobCount(), 0);
}

TEST_F(CompressPdfScreenTest, ATargetStoppedAtTheFloorOffersToGoSmaller)
{
    const QString input = writePdf(QStringLiteral("photos.pdf"), photoPdf(3));
    CompressPdfScreen* screen = openWith(input);
    ASSERT_NE(screen, nullptr);
    chooseTarget(screen);
    typeInto(screen->targetField(), QStringLiteral("20"));
    DoneSheet* done = runToSheet(screen, 180000);
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(screen->stoppedAtFloor());
    const QStringList lines = done->request().message.value_or(QString()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("Stopped at the smallest safe size. Going lower would make text hard to read."));
    ASSERT_TRUE(waitUntil([&] { return screen->offersGoingSmaller(); }, 2000));
    // Taken first: the screenshots switch themes, which builds the sheet anew.
    const qint64 atFloor = QFileInfo(done->request().outputs[0]).size();
    renderShots(QStringLiteral("compress_pdf_floor"));

    screen->findChild<QPushButton*>(QStringLiteral("goSmaller"))->click();
    ASSERT_TRUE(waitUntil([&] { return dialogText() == QStringLiteral("Make it smaller anyway?"); }, 2000));
    answer(QStringLiteral("Continue anyway"));
    ASSERT_TRUE(waitUntil([&] { return jobCount() == 2 && !screen->busy(); }, 180000));
    EXPECT_EQ(services->jobs()->jobs().last()->status, JobStatus::done);
    done = doneSheet(screen);
    ASSERT_NE(done, nullptr);
    EXPECT_FALSE(screen->offersGoingSmaller());
    EXPECT_LT(QFileInfo(done->request().outputs[0]).size(), atFloor);

    // Typing in the target field drops the result.
    typeInto(screen->targetField(), QStringLiteral("300"));
    EXPECT_TRUE(waitUntil([&] { return screen->scaffold()->doneSheet() == nullptr; }, 2000));
}

namespace {

// Bytes the heap holds for the program (every arena, and the large blocks mapped apart).
qint64 heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// The process's own resident memory (its heaps and stacks, not the pages of
// the program and its fonts mapped from disk), as the system counts it,
// without asking the heap to give anything back.
qint64 residentBytes()
{
    return orvel::testing::processStatusBytes("RssAnon");
}

// The least heap and resident size seen while the window idles until both
// hold steady: what the program keeps once work still under way (the home
// drawing its cards, the last saves) has ended. A machine too busy to settle
// gives what it reached within a few seconds.
std::pair<qint64, qint64> settledMemory()
{
    // Steady: samples in a row that move by no more than the event loop's
    // own small allocations.
    constexpr int steadySamples = 10;
    constexpr qint64 drift = 16 * 1024;
    qint64 heap = std::numeric_limits<qint64>::max(), resident = heap;
    qint64 lastHeap = -1, lastResident = -1;
    int steady = 0;
    orvel::testing::waitUntil(
        [&] {
            const qint64 heapNow = heapInUse(), residentNow = residentBytes();
            heap = std::min(heap, heapNow);
            resident = std::min(resident, residentNow);
            const bool still = std::abs(heapNow - lastHeap) <= drift && std::abs(residentNow - lastResident) <= drift;
            steady = still ? steady + 1 : 0;
            lastHeap = heapNow;
            lastResident = residentNow;
            return steady >= steadySamples;
        },
        5000);
    return {heap, resident};
}

// The middle of the growths from one run to the next: what every run adds.
// An engine lane that fills its caches late grows the program once, which
// says nothing about the runs.
qint64 typicalGrowth(const QList<qint64>& sizes)
{
    QList<qint64> growths;
    for (qsizetype i = 1; i < sizes.size(); ++i) {
        growths << sizes[i] - sizes[i - 1];
    }
    std::sort(growths.begin(), growths.end());
    return growths.isEmpty() ? 0 : growths[growths.size() / 2];
}

} // namespace

TEST_F(CompressPdfScreenTest, ALongSessionOfRunsGivesItsMemoryBack)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own allocator keeps freed memory on purpose";
#endif
    // A file of some megabytes read whole and let go, as a session may do
    // before its first PDF, or an earlier test in this process: glibc
    // raises its trim threshold after such a block, so that each thread's
    // heap would keep that much; what the runs give back must not depend on it.
    {
        QByteArray whole(8 << 20, 'x');
        ASSERT_EQ(whole.count('x'), 8 << 20);
    }
    const QString file = makePdf(QStringLiteral("sixty pages.pdf"), 60);
    // A library already as full as the home shows, so that each new result
    // only takes the place of the oldest card.
    for (int i = 0; i < DesktopHome::recentCount; ++i) {
        writeFileBytes(QDir(services->storage()->libraryRoot()).filePath(QStringLiteral("older %1.pdf").arg(i)),
                       numberedPdf(1));
    }
    auto runOnce = [&] {
        CompressPdfScreen* screen = openWith(file);
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(runToSheet(screen), nullptr);
        while (navigator()->depth() > 1) {
            navigator()->pop();
        }
        ASSERT_TRUE(waitUntil([&] { return opening.isReady(); }, 5000));
        settleWindow();
    };
    // The home's own loads end before the idle figure is taken.
    EXPECT_TRUE(waitUntil([&] { return services->jobs()->activeCount() == 0; }, 20000))
        << services->jobs()->activeCount() << " jobs still running";
    settleWindow();
    const auto [heapIdle, residentIdle] = settledMemory();
    // The first runs start the engine and fill the caches that last.
    constexpr int warmUp = 3, runs = 12;
    for (int i = 0; i < warmUp; ++i) {
        ASSERT_NO_FATAL_FAILURE(runOnce());
    }
    QList<qint64> heap;
    qint64 resident = 0;
    for (int i = 0; i <= runs; ++i) {
        if (i > 0) {
            ASSERT_NO_FATAL_FAILURE(runOnce());
        }
        const auto [heapNow, residentNow] = settledMemory();
        heap << heapNow;
        resident = residentNow;
    }
    // What may stay per run is the run's line in the task history (kept up
    // to its limit); a leaked document, page or screen is many times more.
    // A leak raises both figures; a lane that fills its caches late raises
    // only the overall one, and work still finishing when a size is read
    // (on a busy machine) only the typical one.
    const qint64 overall = (heap.last() - heap.first()) / runs;
    EXPECT_LT(std::min(typicalGrowth(heap), overall), 256 * 1024) << heap.first() << " -> " << heap.last();
    // What the engine freed goes back to the system: the memory the process
    // holds beyond what its heap uses grows by little more than the engine's
    // own tables, not by the tens of megabytes of the documents it worked on.
    const qint64 heldIdle = residentIdle - heapIdle, held = resident - heap.last();
    EXPECT_LT(held - heldIdle, 24 * 1024 * 1024) << heldIdle << " -> " << held;
}
