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

#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::runTask;
using testing::working;
using testing::writeBytes;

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
        storage = std::make_unique<StorageService>(StorageFolders::under(tempDir.path()), nullptr);
        runTask(storage->initialize());
        images = std::make_unique<ImageService>(storage.get());
    }

    using Runner = std::function<JobTask<ToolResult>(ImageService*, JobContext)>;

    ToolResult runWith(Runner runner)
    {
        auto scope = std::make_shared<JobScope>(std::make_shared<CancelToken>());
        ImageService* service = images.get();
        return runTask(runner(service, JobContext(scope, {})));
    }

    ToolResult run(CompressImageRequest request)
    {
        return runWith([request](ImageService* service, JobContext context) {
            return runCompressImage(service, request, std::move(context));
        });
    }

    std::unique_ptr<StorageService> storage;
    std::unique_ptr<ImageService> images;
};

TEST_F(ImageToolRunnersTest, ACompressRequestKeepsItsFloorAndGivesItsSizes)
{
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
    writeBytes(in, encodeJpeg(working(speckles(600, 400)), 100));
    CompressImageRequest request;
    request.input = in;
    request.targetBytes = 150'000;
    const ToolResult result = run(request);
    ASSERT_EQ(result.files.size(), 1);
    EXPECT_EQ(QFileInfo(result.files.first()).fileName(), QStringLiteral("beach-compressed.jpg"));
    ASSERT_TRUE(result.sizeChange);
    EXPECT_EQ(result.sizeChange->before, QFileInfo(in).size());
    EXPECT_LE(result.sizeChange->after, 150'000);
    ASSERT_TRUE(result.summary);
    EXPECT_EQ(result.summary(*currentL10n()),
              compressImageSummary(*result.sizeChange, request.targetBytes, *currentL10n()));

    // Under the floor the service refuses in the words the screen uses.
    request.targetBytes = CompressImageRequest::minimumTargetBytes - 1;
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
    const struct {
        const char* tool;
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
        ASSERT_EQ(result.files.size(), c.suffixes.size());
        for (qsizetype i = 0; i < result.files.size(); ++i) {
            EXPECT_TRUE(result.files.at(i).endsWith(c.suffixes.at(i))) << result.files.at(i).toStdString();
        }
        EXPECT_EQ(QImage(result.files.first()).size(), c.firstSize);
        EXPECT_EQ(bool(result.summary), c.summary.has_value());
        if (c.summary && result.summary) {
            EXPECT_EQ(result.summary(l10n), *c.summary);
        }
    }
}

} // namespace
} // namespace orvel
