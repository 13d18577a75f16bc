// The image tools' requests run by their runners without a window.
#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "image_test_support.h"
#include "l10n/app_localizations.h"
#include "services/image/image_service.h"
#include "services/image/image_tool_runners.h"
#include "services/library/storage_service.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>

#include <memory>

#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::near;
using testing::quadrants;
using testing::readBytes;
using testing::runTask;
using testing::working;
using testing::writeBytes;

// Drives the image tool runners with real services over a temporary directory and checks the
// files, sizes, summaries and progress they give back. The fixture starts storage first and builds
// the image service on it; each test then writes its own input pictures, fills in a request and
// runs the task to its end. Requests that yield a ToolResult go through runWith, while previews
// and scan pages, which return other types, build their JobContext in the test. Noise pictures
// come from a fixed seed, so two of the same size are identical from run to run.
QImage speckles(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(5);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, random.generate() | 0xFF000000u);
        }
    }
    return image;
}

class ImageToolRunnersTest : public testing::TempDirTest {
protected:
    void SetUp() override
    {
        // Storage is initialized before the image service is built, because the service is handed
        // a raw pointer to it and the tests expect its folders to be ready.
        storage = std::make_unique<StorageService>(StorageFolders::under(tempDir.path()), nullptr);
        runTask(storage->initialize());
        images = std::make_unique<ImageService>(storage.get());
    }

    using Runner = std::function<JobTask<ToolResult>(ImageService*, JobContext)>;

    // Gives each call a JobState and cancel token of its own, so no run sees the state of an
    // earlier one. The empty report callback means progress is not observed here.
    ToolResult runWith(Runner runner)
    {
        auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
        ImageService* service = images.get();
        return runTask(runner(service, JobContext(scope, {})));
    }

    ToolResult run(CompressImageRequest request)
    {
        // The request is captured by value, so a test can change its own copy and run again, as
        // the compress test does with its target.
        return runWith([request](ImageService* service, JobContext context) {
            return runCompressImage(service, request, std::move(context));
        });
    }

    std::unique_ptr<StorageService> storage;
    // Declared after storage so that it is destroyed first: members go in reverse order, and the
    // service holds a plain pointer to the storage.
    std::unique_ptr<ImageService> images;
};

TEST_F(ImageToolRunnersTest, ACompressRequestKeepsItsFloorAndGivesItsSizes)
{
    // The floor is inclusive: 10 * 1024 - 1 = 10239 bytes is too small, 10240 is accepted. Zero
    // counts as too small as well.
    const struct {
        qint64 bytes;
        bool tooSmall;
    } targets[] = {{0, true}, {10 * 1024 - 1, true}, {10 * 1024, false}, {500 * 1024, false}};
    for (const auto& t : targets) {
        CompressImageRequest request;
        request.targetBytes = t.bytes;
        EXPECT_EQ(request.targetTooSmall(), t.tooSmall) << t.bytes;
    }

    const QString in = path("beach.jpg");
    // Random pixels at quality 100 compress badly, which makes the input large enough for the
    // target to demand real work.
    writeBytes(in, encodeJpeg(working(speckles(600, 400)), 100));
    CompressImageRequest request;
    request.input = in;
    request.targetBytes = 150'000;
    const ToolResult result = run(request);
    ASSERT_EQ(result.files.size(), 1);
    EXPECT_EQ(QFileInfo(result.files.first()).fileName(), QStringLiteral("beach-compressed.jpg"));
    // An ASSERT, since the lines below dereference the size change; the same holds for the
    // summary, which is called after its own check.
    ASSERT_TRUE(result.sizeChange);
    EXPECT_EQ(result.sizeChange->before, QFileInfo(in).size());
    // The target is an upper bound, so any size up to and including 150,000 bytes passes.
    EXPECT_LE(result.sizeChange->after, 150'000);
    ASSERT_TRUE(result.summary);
    EXPECT_EQ(result.summary(*currentL10n()),
              compressImageSummary(*result.sizeChange, request.targetBytes, *currentL10n()));

    // Under the floor the service refuses in the words the screen uses.
    request.targetBytes = CompressImageRequest::minimumTargetBytes - 1;
    // Only the target differs from the run that succeeded, so the refusal can come from nothing
    // else. FAIL returns from the test instead of throwing, so the handler below does not swallow
    // it, and another exception type would escape and fail the test.
    try {
        run(request);
        FAIL() << "a target under the floor ran";
    } catch (const AppException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Choose a target of at least 10 KB."));
    }
}

TEST_F(ImageToolRunnersTest, EachImageRequestGivesItsFiles)
{
    const QString a = path("a.png");
    const QString b = path("b.png");
    writeBytes(a, encodePng(working(speckles(60, 40)), 6));
    writeBytes(b, encodePng(working(speckles(60, 40)), 6));
    const AppLocalizations& l10n = *currentL10n();
    // One row per tool. The length of suffixes is also the expected number of files, an empty
    // suffix matches any name, and a summary of nullopt means the runner must not supply one.
    const struct {
        const char* tool;
        // The runners capture a and b by reference, which works because they are called in the
        // loop below, while both strings are still alive.
        Runner runner;
        QStringList suffixes;
        std::optional<QString> summary;
        QSize firstSize;
    } cases[] = {
        {"convert",
         [&](ImageService* service, JobContext context) {
             ConvertImagesRequest request;
             request.inputs = {a, b};
             request.format = QStringLiteral("jpg");
             return runConvertImages(service, request, std::move(context));
         },
         {QStringLiteral(".jpg"), QStringLiteral(".jpg")},
         std::nullopt,
         QSize(60, 40)},
        {"stitch",
         [&](ImageService* service, JobContext context) {
             StitchImagesRequest request;
             request.inputs = {a, b};
             // Two 60 x 40 pictures stacked with the gap between them give 40 + 10 + 40 = 90 rows
             // at an unchanged width of 60.
             request.gap = 10;
             request.vertical = true;
             return runStitchImages(service, request, std::move(context));
         },
         {QString()},
         std::nullopt,
         QSize(60, 90)},
        {"batch",
         [&](ImageService* service, JobContext context) {
             BatchImagesRequest request;
             request.inputs = {a, b};
             request.format = QStringLiteral("png");
             // Half of the 60 pixel width, so the height halves with it and 60 x 40 becomes 30 x
             // 20.
             request.maxWidth = 30;
             return runBatchImages(service, request, std::move(context));
         },
         {QStringLiteral(".png"), QStringLiteral(".png")},
         l10n.imgBatchDone(2),
         QSize(30, 20)},
        {"edit",
         [&](ImageService* service, JobContext context) {
             EditImageRequest request;
             request.input = a;
             // An odd number of quarter turns swaps the sides: 60 x 40 becomes 40 x 60.
             request.quarterTurns = 1;
             request.format = QStringLiteral("png");
             return runEditImage(service, request, std::move(context));
         },
         {QStringLiteral(".png")},
         std::nullopt,
         QSize(40, 60)},
        {"blur",
         [&](ImageService* service, JobContext context) {
             BlurPhotoRequest request;
             request.input = a;
             request.boxes = {HideBox{0.5, 0.5, 0.25, 0.25}};
             return runBlurPhoto(service, request, std::move(context));
         },
         {QString()},
         l10n.imgBlurSaved(),
         QSize(60, 40)},
        {"clean",
         [&](ImageService* service, JobContext context) {
             CleanImageRequest request;
             request.input = a;
             return runCleanImage(service, request, std::move(context));
         },
         {QStringLiteral(".png")},
         l10n.imgPrivacyDone(),
         QSize(60, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        const ToolResult result = runWith(c.runner);
        // Must stop the test on a mismatch: the loop indexes suffixes by file, and first() below
        // needs at least one file.
        ASSERT_EQ(result.files.size(), c.suffixes.size());
        for (qsizetype i = 0; i < result.files.size(); ++i) {
            EXPECT_TRUE(result.files.at(i).endsWith(c.suffixes.at(i))) << result.files.at(i).toStdString();
        }
        // A file that cannot be decoded loads as a null image of size 0 x 0, so this also proves
        // that the output is readable.
        EXPECT_EQ(QImage(result.files.first()).size(), c.firstSize);
        // Presence is compared on its own, so a missing or unexpected summary is reported without
        // calling one that is not there.
        EXPECT_EQ(bool(result.summary), c.summary.has_value());
        if (c.summary && result.summary) {
            EXPECT_EQ(result.summary(l10n), *c.summary);
        }
    }
}

TEST_F(ImageToolRunnersTest, ACutOutPreviewIsBoundedAndOnItsBackground)
{
    // A 1800 x 1200 picture whose person is the middle third of a hand-made mask.
    const QString working = path("working.jpg");
    // The local path named working hides the helper function of that name, hence the qualified
    // call.
    writeBytes(working, encodeJpeg(testing::working(quadrants(1800, 1200)), 90));
    // The mask has the picture's 3:2 shape at a twentieth of its size, one byte per pixel, row by
    // row. Columns 30 to 59 are set, which cover picture columns 600 to 1199.
    PersonMask mask{90, 60, QByteArray(90 * 60, '\0')};
    for (int y = 0; y < 60; ++y) {
        for (int x = 30; x < 60; ++x) {
            mask.confidence[y * 90 + x] = char(255);
        }
    }
    // Without a background the preview has to be a PNG, which can carry transparency; with one it
    // is a JPEG. An empty corner means the corner pixel must be transparent.
    const struct {
        const char* name;
        std::optional<quint32> background;
        QByteArray magic;
        std::optional<QRgb> corner;
    } cases[] = {
        {"transparent", std::nullopt, QByteArray("\x89PNG"), std::nullopt},
        {"white", 0xFFFFFF, QByteArray("\xFF\xD8"), qRgb(255, 255, 255)},
        {"black", 0x000000, QByteArray("\xFF\xD8"), qRgb(0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CutoutPreviewRequest request;
        request.working = working;
        request.mask = mask;
        request.background = c.background;
        auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
        ImageService* service = images.get();
        const QByteArray bytes = runTask(runCutoutPreview(service, request, JobContext(scope, {})));
        EXPECT_EQ(bytes.left(c.magic.size()), c.magic);
        const QImage preview = QImage::fromData(bytes).convertToFormat(QImage::Format_ARGB32);
        // The height halves from 1200 to 600, so the 3:2 shape is kept only with a width of 900.
        EXPECT_EQ(preview.size(), QSize(CutoutPreviewRequest::side, 600));
        if (c.corner) {
            EXPECT_TRUE(near(preview.pixel(5, 5), *c.corner, 8));
        } else {
            // Only alpha is checked, as the colour of a fully transparent pixel shows nowhere.
            EXPECT_EQ(qAlpha(preview.pixel(5, 5)), 0);
        }
        // The person (the red and blue quadrants' inner edge) stays.
        EXPECT_TRUE(near(preview.pixel(400, 100), qRgb(255, 0, 0)));
        EXPECT_EQ(qAlpha(preview.pixel(400, 100)), 255);
    }
}

TEST_F(ImageToolRunnersTest, FilteringAllPagesSetsEachLookAndKeepsTheTurns)
{
    const ScanPageLook adjusted{QStringLiteral("a.jpg"), ScanFilter::document, 3, 0.4, -0.2};
    const struct {
        std::optional<ScanFilter> filter;
        // A chosen filter, even original, replaces the filter alone and leaves brightness 0.4 and
        // contrast -0.2. No filter at all also resets both to 0. The three quarter turns survive
        // in every row.
        ScanPageLook look;
    } cases[] = {
        {ScanFilter::grayscale, {QStringLiteral("a.jpg"), ScanFilter::grayscale, 3, 0.4, -0.2}},
        {ScanFilter::original, {QStringLiteral("a.jpg"), ScanFilter::original, 3, 0.4, -0.2}},
        // None: back to the original look.
        {std::nullopt, {QStringLiteral("a.jpg"), ScanFilter::original, 3, 0, 0}},
    };
    for (const auto& c : cases) {
        FilterScanPagesRequest request;
        request.filter = c.filter;
        const ScanPageLook look = request.filtered(adjusted);
        EXPECT_EQ(look.source, c.look.source);
        EXPECT_EQ(look.filter, c.look.filter);
        EXPECT_EQ(look.quarterTurns, c.look.quarterTurns);
        EXPECT_EQ(look.brightness, c.look.brightness);
        EXPECT_EQ(look.contrast, c.look.contrast);
    }
}

TEST_F(ImageToolRunnersTest, PagesAreRenderedAnewFromTheirSourcesPageByPage)
{
    const QString wide = path("wide.png");
    const QString tall = path("tall.png");
    writeBytes(wide, encodePng(working(quadrants(80, 40)), 6));
    writeBytes(tall, encodePng(working(quadrants(30, 60)), 6));
    // Kept to show after each run that rendering writes a new file and leaves the source byte for
    // byte as it was.
    const QByteArray wideBytes = readBytes(wide);

    // One page: turned once and in grey.
    RenderScanPageRequest one;
    one.look = ScanPageLook{wide, ScanFilter::grayscale, 1, 0, 0};
    auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
    ImageService* service = images.get();
    const QString rendered = runTask(runRenderScanPage(service, one, JobContext(scope, {})));
    const QImage page(rendered);
    EXPECT_EQ(page.size(), QSize(40, 80));
    // A clockwise turn brings the red quadrant here, where red and blue would be 255 and 0 without
    // the filter. Green would not do for this test, as its red and blue are equal already.
    EXPECT_EQ(qRed(page.pixel(30, 10)), qBlue(page.pixel(30, 10)));
    EXPECT_EQ(readBytes(wide), wideBytes);

    // All pages, in order, with the progress told page by page.
    FilterScanPagesRequest all;
    all.filter = ScanFilter::grayscale;
    // The keys are out of numeric order, so the checks below show that results follow the
    // request's order. The second page's two quarter turns leave its 30 x 60 size unchanged.
    all.pages = {{7, ScanPageLook{wide, ScanFilter::original, 0, 0.3, 0}}, {3, ScanPageLook{tall, {}, 2, 0, 0}}};
    QList<JobProgress> told;
    const QList<FilteredScanPage> pages =
        runTask(runFilterScanPages(service, all, JobContext(scope, [&](JobProgress p) { told << p; })));
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0].key, 7);
    EXPECT_EQ(pages[1].key, 3);
    EXPECT_EQ(pages[0].look.filter, ScanFilter::grayscale);
    EXPECT_EQ(pages[0].look.brightness, 0.3);
    EXPECT_EQ(QImage(pages[0].file).size(), QSize(80, 40));
    EXPECT_EQ(QImage(pages[1].file).size(), QSize(30, 60));
    EXPECT_NE(pages[0].file, wide);
    // Among the temporary files, where a failed run's clean-up looks.
    EXPECT_EQ(QFileInfo(pages[0].file).absolutePath(), QDir(storage->tempFolder()).absolutePath());
    EXPECT_EQ(readBytes(wide), wideBytes);
    // first() and last() need a list that is not empty.
    ASSERT_FALSE(told.isEmpty());
    // Progress starts with 0 of 2 before any page is done and ends with 2 of 2.
    EXPECT_EQ(told.first(), (JobProgress{0, 2, std::nullopt, JobStep::page}));
    EXPECT_EQ(told.last(), (JobProgress{2, 2, std::nullopt, JobStep::page}));
}

TEST_F(ImageToolRunnersTest, APageThatFailsOrACancellationLeavesNoNewPictures)
{
    const QString good = path("good.png");
    writeBytes(good, encodePng(working(quadrants(40, 40)), 6));
    const QString broken = path("broken.png");
    // Begins like a PNG but has no valid signature or chunks after that, so decoding it fails.
    writeBytes(broken, QByteArray("\x89PNG not a picture"));
    ImageService* service = images.get();
    const QDir temp(storage->tempFolder());
    // Listed after the inputs are written, so whatever differs later was left by a run.
    const QStringList before = temp.entryList(QDir::Files);

    FilterScanPagesRequest request;
    request.filter = ScanFilter::document;
    // The broken page stands between two good ones, so the failure comes with a page on either
    // side of it.
    request.pages = {{1, ScanPageLook{good, {}, 0, 0, 0}},
                     {2, ScanPageLook{broken, {}, 0, 0, 0}},
                     {3, ScanPageLook{good, {}, 0, 0, 0}}};
    auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
    EXPECT_ANY_THROW(runTask(runFilterScanPages(service, request, JobContext(scope, {}))));
    EXPECT_EQ(temp.entryList(QDir::Files), before);

    // Cancelled after the first page: the first page's picture goes too.
    request.pages = {{1, ScanPageLook{good, {}, 0, 0, 0}}, {3, ScanPageLook{good, {}, 0, 0, 0}}};
    // A new state, because the token is about to be cancelled. The callback refers to this
    // variable, which outlives the run.
    auto cancelled = std::make_shared<JobState>(std::make_shared<CancelToken>());
    const JobContext::Report cancelAfterFirst = [&](JobProgress p) {
        // Cancels from inside the progress report that follows the first of the two pages, when
        // one picture is finished and one is still to come.
        if (p.done == 1) {
            cancelled->token->cancel();
        }
    };
    try {
        runTask(runFilterScanPages(service, request, JobContext(cancelled, cancelAfterFirst)));
        FAIL() << "a cancelled run completed";
    } catch (...) {
        // Any exception is caught and then classified, so a run that broke for another reason does
        // not pass as cancelled. current_exception has to be read here, inside the handler.
        EXPECT_TRUE(isCancellation(std::current_exception()));
    }
    EXPECT_EQ(temp.entryList(QDir::Files), before);
}

} // namespace
} // namespace orvel
