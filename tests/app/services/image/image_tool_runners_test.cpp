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

    ToolResult run(CompressImageRequest request)
    {
        auto scope = std::make_shared<JobScope>(std::make_shared<CancelToken>());
        ImageService* service = images.get();
        return runTask(JobScope::run(scope, [&] { return runCompressImage(service, request, JobContext(scope, {})); }));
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

} // namespace
} // namespace orvel
