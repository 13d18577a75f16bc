// ImageService: checks on the calling side, output names, background jobs,
// cancellation between batch chunks and clean-up after failures.
#include "core/app_exception.h"
#include "core/invalid_input_error.h"
#include "image_test_support.h"
#include "services/image/image_service.h"
#include "services/image/passport_photo.h"
#include "services/image/signature_images.h"
#include "services/jobs/job_context.h"
#include "services/library/storage_service.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orvel {
namespace {

using testing::quadrants;
using testing::runTask;
using testing::working;
using testing::writeBytes;

// Fixture whose tests run against a real StorageService inside a temporary folder. SetUp builds
// the service under test, input and inputPng put source files in the "in" folder, and newScope
// supplies a job state whose reported outputs land in recorded, so a test can check which paths a
// job announced and whether they still exist.
class ImageServiceTest : public testing::TempDirTest {
protected:
    // The storage has to be initialised first, because ImageService receives only a raw pointer to
    // it and uses it from the first call on.
    void SetUp() override
    {
        storage = std::make_unique<StorageService>(StorageFolders::under(tempDir.path()), nullptr);
        runTask(storage->initialize());
        images = std::make_unique<ImageService>(storage.get());
        QDir().mkpath(path("in"));
    }

    // The bytes are stored as given under any name, so a test can pair an extension with content
    // of another format. Returns the full path.
    QString input(const QString& name, const QByteArray& bytes)
    {
        const QString file = QDir(path("in")).filePath(name);
        writeBytes(file, bytes);
        return file;
    }
    QString inputPng(const QString& name, const QImage& image) { return input(name, encodePng(working(image), 6)); }

    // The callback captures the fixture, so a scope must not outlive its test. Scopes made in one
    // test all append to the same list.
    std::shared_ptr<JobState> newScope()
    {
        auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
        scope->onOutput = [this](const QString& p) { recorded.append(p); };
        return scope;
    }

    // Returns an empty string when nothing is thrown, so comparing with an expected text also
    // fails if the call wrongly succeeds. Exceptions that are not an AppException pass through to
    // the test.
    QString messageOf(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const AppException& e) {
            return e.message();
        }
        return {};
    }

    // Declared before images because members are destroyed in reverse order: the service goes
    // first, while the storage it points to still exists.
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<ImageService> images;
    // Output paths in the order the jobs reported them. Being listed does not mean that the file
    // was written or still exists.
    QStringList recorded;
};

TEST_F(ImageServiceTest, RotatePng)
{
    const QString in = inputPng(QStringLiteral("stamp.png"), quadrants(40, 20));
    // Whole turns, zero included, hand back the input path itself.
    for (int degrees : {-360, 0, 720}) {
        EXPECT_EQ(runTask(images->rotatePng(in, degrees)), in) << degrees;
    }
    // Has to run before the first real turn below: it shows that the whole turns wrote no copy.
    EXPECT_TRUE(QDir(storage->tempFolder()).entryList(QDir::Files).isEmpty());
    // A negative angle counts the other way round: -90 is the same as 270 clockwise, so 40 x 20
    // becomes 20 x 40.
    const QString turned = runTask(images->rotatePng(in, -90));
    EXPECT_EQ(QFileInfo(turned).fileName(), QStringLiteral("rotated.png"));
    const QImage image(turned);
    EXPECT_EQ(image.size(), QSize(20, 40));
    // The size alone cannot tell 90 from 270, since both give 20 x 40. The corner can: a 270 turn
    // brings the source's top right quadrant to the top left, while 90 would bring the bottom left
    // one.
    EXPECT_TRUE(testing::near(image.pixel(2, 2), qRgb(0, 255, 0), 2)); // 270 clockwise
    // A later result gets its own path, so a file already handed out is not overwritten.
    EXPECT_NE(runTask(images->rotatePng(in, 90)), turned);
}

// Random pixels leave an encoder little to save, which keeps the encoded files large enough for
// the compression tests.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same pixels, and so the same input, on each run.
    QRandomGenerator random(3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The random value also fills the top byte, which is forced to 0xFF because
            // Format_RGB32 expects it so.
            image.setPixel(x, y, random.generate() | 0xFF000000u);
        }
    }
    return image;
}

TEST_F(ImageServiceTest, CompressToTargetChecksFirst)
{
    // One byte under the minimum of 10 x 1024 = 10,240. The file does not exist either, so getting
    // this text proves that the target is checked before the file.
    EXPECT_EQ(messageOf([&] { runTask(images->compressToTarget(path("nothing.jpg"), 10'239, false, JobContext())); }),
              QStringLiteral("Choose a target of at least 10 KB."));
    try {
        // 20,000 passes the minimum, so now the absent file is what gets reported.
        runTask(images->compressToTarget(path("nothing.jpg"), 20'000, false, JobContext()));
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), AppErrorCode::imageGone);
    }
    const QString in = input(QStringLiteral("beach.jpg"), encodeJpeg(working(noise(300, 200)), 95));
    // The limit case: a target equal to the file's own size already counts as reached, and the
    // call is refused.
    EXPECT_EQ(messageOf([&] { runTask(images->compressToTarget(in, QFileInfo(in).size(), false, JobContext())); }),
              QStringLiteral("This image is already smaller than the target size."));
}

TEST_F(ImageServiceTest, CompressToTargetNamesItsOutputByTransparency)
{
    QImage soft = quadrants(1200, 1200).convertToFormat(QImage::Format_ARGB32);
    // A single pixel with alpha 10 is enough to make the output a PNG instead of a JPEG.
    soft.setPixel(1, 1, qRgba(0, 0, 0, 10));
    const QString png = input(QStringLiteral("beach.png"), encodePng(working(soft), 0));
    const QString jpg = input(QStringLiteral("beach.jpg"), encodeJpeg(working(noise(600, 400)), 100));
    const auto scope = newScope();
    // The input must be larger than the target, or the call would end with the already-smaller
    // text. 10,240 is the lowest target accepted.
    const SizeChange a = runTask(images->compressToTarget(png, 10'240, false, JobContext(scope, {})));
    EXPECT_EQ(QFileInfo(a.file).fileName(), QStringLiteral("beach-compressed.png"));
    EXPECT_EQ(a.before, QFileInfo(png).size());
    EXPECT_EQ(a.after, QFileInfo(a.file).size());
    EXPECT_TRUE(a.reached);
    const SizeChange b = runTask(images->compressToTarget(jpg, 150'000, false, JobContext(scope, {})));
    EXPECT_EQ(QFileInfo(b.file).fileName(), QStringLiteral("beach-compressed.jpg"));
    EXPECT_LE(b.after, 150'000);
    // Each output is reported exactly once, in the order of the calls, although both share one
    // scope.
    EXPECT_EQ(recorded, (QStringList{a.file, b.file}));
}

TEST_F(ImageServiceTest, CompressThatCannotShrinkLeavesNothing)
{
    // Already at a low quality below the size floor, with tables made for
    // it: every encoding is larger.
    const QString in = input(QStringLiteral("tight.jpg"), encodeJpeg(working(noise(900, 600)), 3, true));
    // Guards the premise: an input at or below the target would be refused earlier with a
    // different text, and the failed search for a smaller encoding would not be tested.
    ASSERT_GT(QFileInfo(in).size(), 10'241);
    EXPECT_EQ(messageOf([&] { runTask(images->compressToTarget(in, 10'240, false, JobContext())); }),
              QStringLiteral("This image can\u2019t be made smaller without hurting its quality, so it was left as it "
                             "is."));
    // Finished outputs go to the library root, so a leftover would show up there under this name.
    EXPECT_FALSE(QFileInfo::exists(QDir(storage->libraryRoot()).filePath(QStringLiteral("tight-compressed.jpg"))));
}

TEST_F(ImageServiceTest, BatchNamesDifferOnlyInCase)
{
    const QString a = inputPng(QStringLiteral("a.png"), quadrants(20, 20));
    QDir().mkpath(path("in/other"));
    // Kept in a folder of its own, because on a file system that ignores case A.webp and a.webp in
    // one folder would be the same file.
    const QString upperA = QDir(path("in/other")).filePath(QStringLiteral("A.webp"));
    writeBytes(upperA, encodeWebpLossless(working(quadrants(20, 20))));
    const QString lowerA = input(QStringLiteral("a.webp"), encodeWebpLossless(working(quadrants(20, 20))));

    auto names = [](const QStringList& files) {
        QStringList out;
        for (const QString& f : files) {
            out.append(QFileInfo(f).fileName());
        }
        return out;
    };
    const QStringList first =
        runTask(images->batch({a, upperA}, QStringLiteral("JPEG"), std::nullopt, 88, false, JobContext()));
    // Names that differ only in case would collide on such a file system, so the second one gets
    // "-2" even where both could exist side by side.
    EXPECT_EQ(names(first), (QStringList{QStringLiteral("a-batch.jpg"), QStringLiteral("A-batch-2.jpg")}));
    for (const QString& f : first) {
        EXPECT_TRUE(QFileInfo::exists(f));
        QFile::remove(f);
    }
    // With the files deleted and the reserved names released, the second batch can start from
    // a-batch.jpg again.
    storage->clearReservations();
    const QStringList second =
        runTask(images->batch({a, lowerA}, QStringLiteral(".jpg"), std::nullopt, 88, false, JobContext()));
    // Here both base names are exactly equal, and the second output is numbered " (2)" instead of
    // "-2". The formats "JPEG" and ".jpg" both end in the extension jpg.
    EXPECT_EQ(names(second), (QStringList{QStringLiteral("a-batch.jpg"), QStringLiteral("a-batch (2).jpg")}));
    EXPECT_EQ(
        messageOf([&] { runTask(images->batch({}, QStringLiteral("jpg"), std::nullopt, 88, false, JobContext())); }),
        QStringLiteral("Choose images first."));
}

TEST_F(ImageServiceTest, CancelledBatchRemovesEveryOutput)
{
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        files.append(inputPng(QStringLiteral("p%1.png").arg(i), quadrants(300, 200)));
    }
    const auto scope = newScope();
    auto task = images->batch(files, QStringLiteral("png"), 100, 88, true, JobContext(scope, {}));
    // Must stand between the call that starts the batch and runTask: cancelling before the call
    // would test a batch that never got going.
    scope->token->cancel(); // while the first chunk runs
    EXPECT_THROW(runTask(std::move(task)), JobCancelled);
    // All five paths are reported although the batch is cancelled, so outputs are announced
    // without waiting for the whole batch to finish. The assertion also keeps the loop below from
    // passing on an empty list.
    ASSERT_EQ(recorded.size(), 5);
    for (const QString& output : recorded) {
        EXPECT_FALSE(QFileInfo::exists(output)) << output.toStdString();
    }
}

// A TIFF of a tiny first page and huge later ones: every save ends with the
// too-large text, whatever the format, before a huge page is decoded.
TEST_F(ImageServiceTest, SavingADecompressionBombFailsTheSameWayEveryTime)
{
    // The first page is 1 x 1, so a check of that page alone would let the file through. Each
    // later page has 15,000 x 15,000 = 225,000,000 pixels.
    const QString bomb =
        input(QStringLiteral("bomb.tif"), testing::tiffWithPages({QSize(1, 1), QSize(15000, 15000), QSize(15000, 15000)}));
    // png comes twice to show that an earlier failure does not change the outcome of a later
    // attempt.
    for (const char* format : {"png", "jpg", "tiff", "png"}) {
        try {
            runTask(images->convert(bomb, QString::fromLatin1(format), 88, JobContext()));
            // ADD_FAILURE, unlike FAIL, does not return, so the remaining formats are still tried.
            ADD_FAILURE() << format;
        } catch (const AppException& e) {
            EXPECT_EQ(e.code(), AppErrorCode::imageTooManyPixels) << format;
            EXPECT_EQ(e.message(),
                      QStringLiteral("This picture is too large to process on this computer. Use a smaller version of it."));
        }
    }
}

TEST_F(ImageServiceTest, CancelledConvertStopsBetweenPages)
{
    // As many pages as maxImageFrames, each of one pixel, so neither the page count nor the size
    // should stop the job before the cancellation does.
    const QString pages =
        input(QStringLiteral("pages.tif"), testing::tiffWithPages(QList<QSize>(maxImageFrames, QSize(1, 1))));
    const auto scope = newScope();
    scope->token->cancel(); // nothing on the calling side asks, so the worker must
    // The call stands outside EXPECT_THROW, so the cancellation has to surface when the task is
    // run, not from convert itself.
    auto task = images->convert(pages, QStringLiteral("png"), 88, JobContext(scope, {}));
    EXPECT_THROW(runTask(std::move(task)), JobCancelled);
}

TEST_F(ImageServiceTest, FailedBatchRemovesWrittenFiles)
{
    const QString a = inputPng(QStringLiteral("one.png"), quadrants(20, 20));
    const QString b = inputPng(QStringLiteral("two.png"), quadrants(20, 20));
    const auto scope = newScope();
    try {
        // The absent file comes last, so the two good ones before it can already have been written
        // when the batch fails.
        runTask(images->batch({a, b, path("in/gone.png")}, QStringLiteral("png"), std::nullopt, 88, false,
                              JobContext(scope, {})));
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), AppErrorCode::imageGone);
    }
    // Three paths, including the one for gone.png, which had no source: an output is reported
    // before its success is known. Clean-up has to cope with paths that were never written.
    ASSERT_EQ(recorded.size(), 3);
    for (const QString& output : recorded) {
        EXPECT_FALSE(QFileInfo::exists(output));
    }
}

TEST_F(ImageServiceTest, EditLimitsTheRequestedSize)
{
    // A thin strip reaches the side limit with few pixels: 12,000 is 100 times the width, giving
    // 12,000 x 200 = 2,400,000, so the pixel budget does not interfere.
    const QString in = inputPng(QStringLiteral("line.png"), quadrants(120, 2));
    const QString ok = runTask(
        images->edit(in, 12'000, std::nullopt, true, 0, false, 1, 1, 1, QStringLiteral("png"), 88, JobContext()));
    EXPECT_EQ(QFileInfo(ok).fileName(), QStringLiteral("line-edited.png"));
    EXPECT_EQ(QImage(ok).size(), QSize(12'000, 200));
    // 12,000 is still allowed, as shown above, and 12,001 is the first width refused.
    EXPECT_EQ(messageOf([&] {
                  runTask(images->edit(in, 12'001, std::nullopt, true, 0, false, 1, 1, 1, QStringLiteral("png"), 88,
                                       JobContext()));
              }),
              QStringLiteral("Choose a size of at most 12000 pixels on each side."));
    // The height is limited as well. Only the presence of a message is checked here, not its
    // wording.
    EXPECT_FALSE(messageOf([&] {
                     runTask(images->edit(in, std::nullopt, 12'001, true, 0, false, 1, 1, 1, QStringLiteral("png"), 88,
                                          JobContext()));
                 }).isEmpty());
}

TEST_F(ImageServiceTest, EditKeepsTheOutputWithinThePixelBudget)
{
    // 50 frames of 100 x 100: 2,000 wide would be 200,000,000 pixels in all.
    const QString gif = input(QStringLiteral("spin.gif"), testing::gifWithFrames(100, 100, 50));
    try {
        // A width of 2,000 is well under the side limit, so the refusal comes from the pixel total
        // over the frames.
        runTask(
            images->edit(gif, 2'000, std::nullopt, true, 0, false, 1, 1, 1, QStringLiteral("gif"), 88, JobContext()));
        FAIL();
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), AppErrorCode::imageTooManyPixels);
    }
    // One frame of 6,000 x 6,000 is over the working size of a frame.
    const QString png = inputPng(QStringLiteral("dot.png"), quadrants(60, 60));
    // 36,000,000 pixels, far fewer than the GIF's total, are still refused, so a single frame has
    // a limit of its own beside the total.
    EXPECT_THROW(runTask(images->edit(png, 6'000, std::nullopt, true, 0, false, 1, 1, 1, QStringLiteral("png"), 88,
                                      JobContext())),
                 AppException);
    // Nothing was written for either.
    QDirIterator written(tempDir.path(), {QStringLiteral("*-edited*")}, QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
    // The search covers hidden files and subfolders of the whole temporary folder, so partial
    // files bearing the name count too. next() is evaluated only if the check fails, when there is
    // an entry to name.
    EXPECT_FALSE(written.hasNext()) << written.next().toStdString();
    // Must follow the search, since it writes an "-edited" file itself. 300 x 300 x 50 is
    // 4,500,000 pixels, so the same GIF now passes, and the frames are all kept.
    const QString ok =
        runTask(images->edit(gif, 300, std::nullopt, true, 0, false, 1, 1, 1, QStringLiteral("gif"), 88, JobContext()));
    QImageReader reader(ok);
    EXPECT_EQ(reader.size(), QSize(300, 300));
    EXPECT_EQ(reader.imageCount(), 50);
}

TEST_F(ImageServiceTest, OutputNamesAndFormats)
{
    const QString tif = input(QStringLiteral("scan.tif"), encodeTiff(working(quadrants(30, 20))));
    EXPECT_EQ(QFileInfo(runTask(images->stripMetadata(tif, JobContext()))).fileName(),
              QStringLiteral("scan-clean.tiff"));
    // The content is PNG under a .heic name, so this covers the choice of the output name and not
    // the decoding of HEIC.
    const QString heic = input(QStringLiteral("photo.heic"), encodePng(working(quadrants(30, 20)), 6));
    EXPECT_EQ(QFileInfo(runTask(images->stripMetadata(heic, JobContext()))).fileName(),
              QStringLiteral("photo-clean.png"));
    // The leading dot and the capitals are dropped, and jpeg becomes jpg.
    const QString converted = runTask(images->convert(tif, QStringLiteral(".JPEG"), 80, JobContext()));
    EXPECT_EQ(QFileInfo(converted).fileName(), QStringLiteral("scan-converted.jpg"));
    EXPECT_EQ(QFileInfo(converted).absolutePath(), QDir(storage->libraryRoot()).absolutePath());

    EXPECT_EQ(messageOf([&] { runTask(images->stitch({tif}, 0, true, JobContext())); }),
              QStringLiteral("Choose at least two images."));
    // The first input supplies the base name. Side by side with a gap of 4, the width is 30 + 4 +
    // 30 = 64 and the height stays 20.
    const QString stitched = runTask(images->stitch({tif, converted}, 4, false, JobContext()));
    EXPECT_EQ(QFileInfo(stitched).fileName(), QStringLiteral("scan-stitched.jpg"));
    EXPECT_EQ(QImage(stitched).size(), QSize(64, 20));

    try {
        runTask(images->convert(path("in/gone.png"), QStringLiteral("png"), 80, JobContext()));
        FAIL();
    } catch (const AppException& e) {
        // The code raised for the absent file reaches the caller as it is, not wrapped in a
        // general error.
        EXPECT_EQ(e.code(), AppErrorCode::imageGone); // unchanged from the worker
    }
}

TEST_F(ImageServiceTest, SizesAndTemporaryOutputs)
{
    const QString in = input(QStringLiteral("photo.jpg"), testing::jpegWithExif(quadrants(400, 300), testing::exifPayload(6, true)));
    // The stored pixels are 400 x 300, but the EXIF orientation turns the picture, so sizes are
    // reported as it is seen: 300 x 400.
    EXPECT_EQ(runTask(images->size(in)), (ImageSize{300, 400}));
    const ImageInfo info = runTask(images->info(in));
    EXPECT_EQ(info.width, 300);
    EXPECT_TRUE(info.hasGps);

    const auto portrait = runTask(images->preparePortrait(in, 200, JobContext()));
    EXPECT_EQ(QFileInfo(portrait.file).fileName(), QStringLiteral("portrait.jpg"));
    // The limit of 200 applies to the longer side: 300 x 400 is halved to 150 x 200.
    EXPECT_EQ(portrait.width, 150);
    EXPECT_EQ(portrait.height, 200);

    const QString page1 = runTask(images->editScanPage(in, ScanFilter::grayscale, 1, 0, 0));
    const QString page2 = runTask(images->editScanPage(in, ScanFilter::original, 0, 0, 0));
    EXPECT_NE(page1, page2);
    // The upright picture is 300 x 400, and one quarter turn makes the page 400 x 300.
    EXPECT_EQ(QImage(page1).size(), QSize(400, 300));
    const QString nup = runTask(images->composeNupPage({page1, page2}, 2));
    EXPECT_EQ(QImage(nup).size(), QSize(1654, 2339));
    // The same two pages were accepted with 2, so it is the 3 that is refused.
    EXPECT_THROW(runTask(images->composeNupPage({page1, page2}, 3)), InvalidInputError);
}

// An output the jobs write is replaced as a whole: a link planted at its name
// (or standing there from before) is replaced by a regular file, and what it
// points at is never written.
TEST_F(ImageServiceTest, AnOutputThatIsALinkIsReplacedNotWrittenThrough)
{
    QImage photo(200, 100, QImage::Format_RGB32);
    photo.fill(qRgb(235, 232, 225));
    QImage ink = photo;
    ink.fill(Qt::transparent);
    for (QImage* image : {&photo, &ink}) {
        // The painter is a temporary that ends with this statement, which finishes the drawing
        // before the image is encoded.
        QPainter(image).fillRect(QRect(40, 40, 120, 10), QColor(20, 20, 40));
    }
    const QString paper = inputPng(QStringLiteral("paper.png"), photo);
    const QString drawn = inputPng(QStringLiteral("drawn.png"), ink.convertToFormat(QImage::Format_ARGB32));
    PassportComposeMessage compose;
    compose.input = paper;
    compose.framing.width = 100;
    compose.framing.height = 100;
    compose.outWidth = 60;
    compose.outHeight = 60;
    // Wraps each job so that only the output path is left open, and one loop can check them all
    // alike. The lambdas refer to the locals above, which outlive the loop.
    const QList<std::pair<const char*, std::function<void(const QString&)>>> writers{
        {"importSignatureJob", [&](const QString& out) { importSignatureJob({0xFF000000, paper, out}); }},
        {"trimTransparentJob", [&](const QString& out) { trimTransparentJob({drawn, out, 6}); }},
        {"passportExportJob", [&](const QString& out) { passportExportJob({compose, std::nullopt, out, 96}); }},
    };
    QDir().mkpath(path("outside"));
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        const QString victim = path(QStringLiteral("outside/%1").arg(QLatin1String(name)));
        writeBytes(victim, "keep me");
        const QString output = path(QStringLiteral("%1.out").arg(QLatin1String(name)));
        // Without a real link the checks below would pass and prove nothing, so the test stops
        // here if it cannot be made.
        ASSERT_TRUE(QFile::link(victim, output));
        write(output);
        EXPECT_EQ(testing::readBytes(victim), "keep me");
        EXPECT_FALSE(QFileInfo(output).isSymLink());
        // Needed beside the two checks above: merely deleting the link would satisfy those, but
        // would leave no readable image.
        EXPECT_FALSE(QImage(output).isNull());
    }
}

} // namespace
} // namespace orvel
