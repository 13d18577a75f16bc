// The compress-image screen as a user works it: a photo handed over, a
// target of 100 KB typed, the smaller JPEG read back; the presets, the risk
// estimate and the refused small target.
#include "image_screen_fixture.h"

#include "core/async_tasks.h"
#include "screens/image/compress_image_screen.h"

using namespace orvel;
using namespace orvel::testing;

namespace compress_image_screen_test {
namespace {

class CompressImageScreenTest : public ImageScreenTest {};

TEST_F(CompressImageScreenTest, CompressesToUnderTheTarget)
{
    const QString input = savedImage(QStringLiteral("holiday.jpg"), noisyPhoto(1600, 1200), "JPG", 95);
    // The input has to be far above the 100 KB target, or the run would have nothing to prove.
    ASSERT_GT(QFileInfo(input).size(), 300 * 1024);
    auto* screen = openWith<CompressImageScreen>(ToolId::compressImage, {input});
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->targetText(), QStringLiteral("500"));
    ASSERT_NE(screen->presetChip(500), nullptr);
    EXPECT_TRUE(screen->presetChip(500)->isChecked());
    EXPECT_EQ(screen->presetChip(500)->text(), QStringLiteral("500 KB · Recommended"));
    EXPECT_EQ(screen->presetChip(1000)->text(), QStringLiteral("1 MB"));
    // The handed-over photo's size is read without a tap.
    ASSERT_TRUE(waitUntil([&] { return screen->pictureSize().has_value(); }, 10000));
    // ImageSize takes the height first: {1200, 1600} is the photo 1600 wide and 1200 high.
    EXPECT_EQ(*screen->pictureSize(), (ImageSize{1200, 1600}));

    typeInto(screen->targetField(), QStringLiteral("100"));
    // Typing moves the chosen chip as well: a text equal to a preset checks that chip and releases
    // the former one.
    EXPECT_FALSE(screen->presetChip(500)->isChecked());
    EXPECT_TRUE(screen->presetChip(100)->isChecked());
    ASSERT_TRUE(runAndWait(screen));
    EXPECT_EQ(newestJobError(), QString());
    ASSERT_EQ(screen->outputs().size(), 1);
    const QString output = screen->outputs().first();
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("holiday-compressed.jpg"));
    // A KB is 1024 bytes here, so the limit is 102400 bytes, and a file of exactly that size
    // passes.
    EXPECT_LE(QFileInfo(output).size(), 100 * 1024);
    EXPECT_FALSE(QImage(output).isNull());
    ASSERT_TRUE(screen->resultNote().has_value());
    EXPECT_TRUE(screen->resultNote()->contains(QStringLiteral("smaller"))) << screen->resultNote()->toStdString();
    EXPECT_FALSE(screen->resultNote()->contains(QLatin1Char('\n')));
    // The target was reached, so there is no reason to offer a harder compression.
    EXPECT_FALSE(screen->offersGoingSmaller());
    EXPECT_NE(doneSheet(screen), nullptr);

    // Choosing a chip is a change: the result goes.
    screen->presetChip(200)->click();
    // A chip has to update both the screen's own target and the visible field, or the two would
    // disagree at the next run.
    EXPECT_EQ(screen->targetText(), QStringLiteral("200"));
    EXPECT_EQ(screen->targetField()->text(), QStringLiteral("200"));
    EXPECT_TRUE(screen->outputs().isEmpty());
}

TEST_F(CompressImageScreenTest, ATargetBelowTenKilobytesStartsNothing)
{
    const QString input = savedImage(QStringLiteral("small.jpg"), noisyPhoto(200, 200), "JPG");
    auto* screen = openWith<CompressImageScreen>(ToolId::compressImage, {input});
    ASSERT_NE(screen, nullptr);
    for (const QString& target : {QStringLiteral("9"), QString(), QStringLiteral("0")}) {
        typeInto(screen->targetField(), target);
        const int jobs = jobCount();
        // Each target gives the same message, so one left over from the previous pass would
        // satisfy the check below even if this click showed nothing.
        NoticeHost::of(app)->hideCurrent();
        screen->primaryButton()->click();
        QApplication::processEvents();
        EXPECT_EQ(snackText(), QStringLiteral("Enter a target of at least 10 KB.")) << target.toStdString();
        EXPECT_EQ(jobCount(), jobs);
    }
    // "0500" is 500 KB, yet no chip is chosen.
    typeInto(screen->targetField(), QStringLiteral("0500"));
    // The parsed value equals the 500 preset while its chip stays unchecked, so chips are matched
    // by the typed text and not by the number.
    EXPECT_EQ(CompressImageScreen::kbOf(screen->targetText()), 500);
    for (int kb : CompressImageScreen::presetsKb) {
        EXPECT_FALSE(screen->presetChip(kb)->isChecked()) << kb;
    }
}

TEST_F(CompressImageScreenTest, RiskFollowsThePictureAndTheTarget)
{
    // The limit grows with the picture, but not as a fixed share of bytes per pixel: 200 KB over
    // 12,000,000 pixels is about 0.017 and passes, while 50 KB over 480,000 is about 0.107 and is
    // risky. The last row, 9 KB, lies below the 10 KB minimum that starts no run, so it raises no
    // risk either.
    const struct {
        int width;
        int height;
        int kb;
        bool risky;
    } cases[] = {{4000, 3000, 50, true}, {4000, 3000, 100, true}, {4000, 3000, 200, false},
                 {800, 600, 50, true},   {800, 600, 100, false},  {800, 600, 9, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(CompressImageScreen::targetIsRisky(ImageSize{c.height, c.width}, c.kb), c.risky)
            << c.width << "x" << c.height << " " << c.kb;
    }
    // With the picture size unknown there is no estimate and so no warning, which is why the
    // screen check below first waits for pictureSize().
    EXPECT_FALSE(CompressImageScreen::targetIsRisky(std::nullopt, 50));

    const QString input = savedImage(QStringLiteral("page.png"), noisyPhoto(800, 600), "PNG");
    auto* screen = openWith<CompressImageScreen>(ToolId::compressImage, {input});
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return screen->pictureSize().has_value(); }, 10000));
    // Same numbers as the 800x600 rows above, now through the screen: the warning must come at 50
    // and go again at 100 without a run.
    typeInto(screen->targetField(), QStringLiteral("50"));
    EXPECT_TRUE(screen->showsRisk());
    typeInto(screen->targetField(), QStringLiteral("100"));
    EXPECT_FALSE(screen->showsRisk());
}

} // namespace
} // namespace compress_image_screen_test

namespace compress_image_screen_test {
namespace {

TEST_F(CompressImageScreenTest, StoppedAtTheFloorOffersToGoSmallerOnce)
{
    const QString input = savedImage(QStringLiteral("big.jpg"), noisyPhoto(1600, 1200), "JPG", 95);
    auto* screen = openWith<CompressImageScreen>(ToolId::compressImage, {input});
    ASSERT_NE(screen, nullptr);
    typeInto(screen->targetField(), QStringLiteral("20"));
    ASSERT_TRUE(runAndWait(screen));
    EXPECT_EQ(newestJobError(), QString());
    // Stopping at the floor is not a failure: the job reports no error and still delivers one
    // output, only with the target missed.
    ASSERT_TRUE(screen->stoppedAtFloor());
    ASSERT_EQ(screen->outputs().size(), 1);
    EXPECT_TRUE(screen->offersGoingSmaller());
    ASSERT_TRUE(screen->resultNote().has_value());
    EXPECT_TRUE(screen->resultNote()->endsWith(
        QString::fromUtf8("Couldn’t reach 20 KB without hurting the picture, so this is the smallest safe version.")))
        << screen->resultNote()->toStdString();
    // Read before the second run, whose result takes the place of this one in outputs().
    const qint64 floorBytes = QFileInfo(screen->outputs().first()).size();

    const int jobs = jobCount();
    // The task cannot finish until the dialog is answered, and the answer comes from this same
    // test, so waiting for it here would never end.
    unawaited(screen->goSmaller());
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 5000));
    EXPECT_EQ(dialogText(), QStringLiteral("Make it smaller anyway?"));
    answer(QStringLiteral("Continue anyway"));
    ASSERT_TRUE(waitUntil([&] { return jobCount() > jobs && !screen->busy(); }, 60000));
    EXPECT_EQ(newestJobError(), QString());
    // Below the floor a run never reports the floor again: no second offer.
    EXPECT_FALSE(screen->stoppedAtFloor());
    EXPECT_FALSE(screen->offersGoingSmaller());
    ASSERT_EQ(screen->outputs().size(), 1);
    // Compared with the floor version and not with 20 KB: the second run has to get smaller, but
    // reaching the target is not required.
    EXPECT_LT(QFileInfo(screen->outputs().first()).size(), floorBytes);
}

} // namespace
} // namespace compress_image_screen_test
