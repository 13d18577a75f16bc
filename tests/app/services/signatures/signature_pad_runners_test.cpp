// The signature pad's runs without a window: a drawing, a typed signature
// and a photo of ink on paper, through the real image code into real files
// in a temporary folder, run as jobs of a real job manager.
#include "core/app_exception.h"
#include "services/image/image_service.h"
#include "services/jobs/job_manager.h"
#include "services/signatures/signature_pad_runners.h"

#include "support/storage_fixture.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace orvel {
namespace {

using testing::runTask;

// What a run failed with, as text.
QString failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const JobCancelled&) {
        return QStringLiteral("cancelled");
    } catch (const AppException& error) {
        const std::optional<AppErrorCode> code = error.code();
        return code ? toString(*code) : error.message();
    } catch (...) {
        return QStringLiteral("other");
    }
    return QStringLiteral("no error");
}

class SignaturePadRunnersTest : public testing::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        images = std::make_unique<ImageService>(storage.get());
        jobs = std::make_unique<JobManager>(prefs.get());
        jobs->setStorage(storage.get());
    }
    void TearDown() override
    {
        jobs.reset();
        StorageTest::TearDown();
    }

    using Start = std::function<JobTask<SignatureImage>(JobContext)>;

    // start run as a job of the job manager, as the pad runs it.
    SignatureImage run(const Start& start)
    {
        return runTask(jobs->submit<SignatureImage>(QStringLiteral("Pad"), start));
    }

    Start drawn(DrawnSignatureRequest request)
    {
        StorageService* library = storage.get();
        ImageService* imaging = images.get();
        return [library, imaging, request](JobContext job) {
            return runDrawnSignature(library, imaging, request, std::move(job));
        };
    }
    Start typed(TypedSignatureRequest request)
    {
        StorageService* library = storage.get();
        ImageService* imaging = images.get();
        return [library, imaging, request](JobContext job) {
            return runTypedSignature(library, imaging, request, std::move(job));
        };
    }
    Start photo(PhotoSignatureRequest request)
    {
        ImageService* imaging = images.get();
        return [imaging, request](JobContext job) { return runPhotoSignature(imaging, request, std::move(job)); };
    }

    // The files in the temporary folder, where the pad's images go.
    QStringList tempFiles() const
    {
        QStringList names;
        for (const QFileInfo& info : QDir(storage->tempFolder()).entryInfoList(QDir::Files)) {
            names << info.fileName();
        }
        return names;
    }

    // A photo of paper with one dark horizontal stroke on it.
    QString paperPhoto(const QString& name)
    {
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(qRgb(235, 232, 225));
        QPainter(&image).fillRect(QRect(100, 90, 200, 12), QColor(qRgb(25, 25, 40)));
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, "PNG"));
        return file;
    }

    std::unique_ptr<ImageService> images;
    std::unique_ptr<JobManager> jobs;
};

// A horizontal line across the middle of the pad.
DrawnSignatureRequest lineOnPad(QSizeF pad, quint32 ink = 0xFF1D3FBF)
{
    InkStroke stroke;
    stroke.color = ink;
    stroke.width = 0.01;
    stroke.points = {QPointF(0.1, 0.5), QPointF(0.9, 0.5)};
    return DrawnSignatureRequest{{stroke}, pad};
}

// Each way of making a signature gives one trimmed transparent PNG in its
// ink, with the aspect of what is drawn, and leaves nothing else behind.
TEST_F(SignaturePadRunnersTest, EachRunGivesOneTrimmedImageInItsInk)
{
    struct Case {
        const char* name;
        std::function<Start()> start;
        QRgb ink;
        double minAspect;
    };
    const Case cases[] = {
        {"drawn", [&] { return drawn(lineOnPad(QSizeF(800, 300))); }, 0xFF1D3FBF, 10},
        {"typed",
         [&] {
             return typed(
                 TypedSignatureRequest{layoutTypedSignature(QStringLiteral("Ada"), SignatureHand::script), 0xFF1D3FBF});
         },
         0xFF1D3FBF, 1},
        {"photo",
         [&] {
             return photo(PhotoSignatureRequest{paperPhoto(QStringLiteral("paper.png")), 0xFF1D3FBF});
         },
         0xFF1D3FBF, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SignatureImage made = run(c.start());
        const QImage image(made.file);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(tempFiles(), QStringList{QFileInfo(made.file).fileName()});
        EXPECT_NEAR(made.aspect, double(image.width()) / image.height(), 0.01);
        EXPECT_GE(made.aspect, c.minAspect);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        // Some pixel is solid ink of the chosen colour.
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y) {
            for (int x = 0; x < image.width() && !inked; ++x) {
                const QRgb pixel = image.pixel(x, y);
                inked = qAlpha(pixel) == 255 && (pixel & 0x00FFFFFF) == (c.ink & 0x00FFFFFF);
            }
        }
        EXPECT_TRUE(inked);
        QFile::remove(made.file);
    }
}

// The drawing keeps the pad's aspect at 1600 pixels wide, whatever the pad's
// size; a pad without a width is taken as one pixel wide, not divided by.
TEST_F(SignaturePadRunnersTest, TheDrawingIsPaintedAtThePadsAspect)
{
    const std::pair<QSizeF, QSizeF> cases[] = {
        {{800, 300}, {1600, 600}},
        {{400, 400}, {1600, 1600}},
        {{0, 2}, {1600, 3200}},
    };
    for (const auto& [pad, painted] : cases) {
        EXPECT_EQ(lineOnPad(pad).imageSize(), painted);
    }
}

// What fails: nothing drawn or typed, a photo that cannot be read or holds no
// ink, and a run the user cancelled; none leaves a file behind.
TEST_F(SignaturePadRunnersTest, AFailedOrCancelledRunLeavesNoImage)
{
    QImage blank(300, 200, QImage::Format_RGB32);
    blank.fill(qRgb(235, 232, 225));
    blank.save(path(QStringLiteral("blank.png")), "PNG");
    QFile garbage(path(QStringLiteral("garbage.jpg")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a picture at all");
    garbage.close();

    struct Case {
        const char* name;
        Start start;
        QString failure;
    };
    const Case cases[] = {
        {"nothing drawn", drawn(DrawnSignatureRequest{{}, QSizeF(800, 300)}), toString(AppErrorCode::signatureEmpty)},
        {"nothing typed",
         typed(TypedSignatureRequest{layoutTypedSignature(QStringLiteral("   "), SignatureHand::script)}),
         toString(AppErrorCode::signatureEmpty)},
        {"a photo without ink", photo(PhotoSignatureRequest{path(QStringLiteral("blank.png"))}),
         toString(AppErrorCode::signatureEmpty)},
        {"a photo that is gone", photo(PhotoSignatureRequest{path(QStringLiteral("gone.png"))}),
         toString(AppErrorCode::imageGone)},
        {"a photo that is no picture", photo(PhotoSignatureRequest{path(QStringLiteral("garbage.jpg"))}),
         toString(AppErrorCode::imageFormat)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { run(c.start); }), c.failure);
        EXPECT_NE(c.failure, QStringLiteral("no error"));
        EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(' ').toStdString();
    }

    // Cancelled as the run starts: the painted drawing and the trimmed image go.
    const Start runs[] = {
        drawn(lineOnPad(QSizeF(800, 300))),
        typed(TypedSignatureRequest{layoutTypedSignature(QStringLiteral("Ada"), SignatureHand::script)}),
        photo(PhotoSignatureRequest{paperPhoto(QStringLiteral("paper.png"))})};
    for (const Start& start : runs) {
        auto token = std::make_shared<CancelToken>();
        token->cancel();
        const JobContext job(std::make_shared<JobState>(token), {});
        EXPECT_EQ(failureOf([&] { runTask(start(job)); }), QStringLiteral("cancelled"));
        EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(' ').toStdString();
    }
}

} // namespace
} // namespace orvel
