// The openings of the portrait tools run by their runners without a window,
// on the real detector and the test portraits: what "Remove background" and
// "Blur faces" find in a photo, and the rule of when a mask shows no person.
#include "photo_services_fixture.h"
#include "portrait_photos.h"

#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/image/image_service.h"
#include "services/image/image_tool_requests.h"
#include "services/library/storage_service.h"
#include "services/portrait/portrait_service.h"
#include "services/portrait/portrait_tool_runners.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orvel {
namespace {

using testing::runTask;

// The helpers here wrap a runner call in a job of its own and wait for its result, so a test can
// treat an opening like a plain function call.
class PortraitToolRunnersTest : public testing::PhotoServicesTest {
protected:
    template <class T>
    T inJob(const std::function<JobTask<T>(JobContext)>& start)
    {
        // Each call gets a new token and job state, so a cancellation in one job cannot reach
        // another. An exception of the job comes out of runTask() to the caller.
        auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
        return runTask(start(JobContext(scope, {})));
    }

    OpenCutoutResult openCutout(PortraitService* service, OpenCutoutRequest request)
    {
        // The lambda captures locals by reference. That holds because inJob() runs the job to its
        // end before this method returns; starting the job and returning early would leave it with
        // dangling references.
        ImageService* imageService = images.get();
        return inJob<OpenCutoutResult>(
            [&](JobContext context) { return runOpenCutout(imageService, service, request, std::move(context)); });
    }

    OpenBlurPhotoResult openBlur(PortraitService* service, const QString& file)
    {
        ImageService* imageService = images.get();
        OpenBlurPhotoRequest request;
        request.input = file;
        return inJob<OpenBlurPhotoResult>(
            [&](JobContext context) { return runOpenBlurPhoto(imageService, service, request, std::move(context)); });
    }
};

TEST_F(PortraitToolRunnersTest, UnderTwoPercentOfPersonBytesIsNoPerson)
{
    // The mask has 100 * 10 = 1000 cells, so two percent is 20 of them: 19 strong cells (1.9 %)
    // are nobody, 20 are enough. The level has a limit as well: at 128 a cell does not count yet,
    // at 129 it does.
    const struct {
        int above;
        char level;
        bool noPerson;
    } cases[] = {{0, char(200), true},  {19, char(200), true},  {20, char(200), false},
                 {20, char(128), true}, {20, char(129), false}, {1000, char(255), false}};
    for (const auto& c : cases) {
        PersonMask mask{100, 10, QByteArray(1000, '\0')};
        for (int i = 0; i < c.above; ++i) {
            mask.confidence[i] = c.level;
        }
        // The detour through uchar prints the level as 200 where char is signed; a direct
        // conversion would show -56.
        EXPECT_EQ(OpenCutoutRequest::foundNoPerson(mask), c.noPerson) << c.above << " at " << int(uchar(c.level));
    }
}

TEST_F(PortraitToolRunnersTest, OpeningForACutOutFindsThePersonOrSaysWhyNot)
{
    const QString wall = saved(QStringLiteral("wall.jpg"), testing::plainWallPortrait());
    const QString rocket =
        saved(QStringLiteral("rocket.jpg"), QImage(testing::portraitData(QStringLiteral("rocket.jpg"))));
    const AppLocalizations& l10n = *currentL10n();
    // An empty `notice` marks the case that must succeed; the others name the message to expect.
    // The wall photo appears with and without a detector, so the service alone makes the
    // difference between those two rows.
    const struct {
        const char* name;
        QString photo;
        PortraitService* service;
        std::optional<QString> notice;
    } cases[] = {
        {"person", wall, portrait.get(), std::nullopt},
        {"no person", rocket, portrait.get(), l10n.imgRemoveNoPerson()},
        {"no detector", wall, noDetector.get(), l10n.imgRemoveUnavailable()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenCutoutRequest request;
        request.input = c.photo;
        const OpenCutoutResult opened = openCutout(c.service, request);
        // The working copy has to exist in all three cases, also when no person was found or
        // nothing could look for one.
        ASSERT_TRUE(QFileInfo::exists(opened.working));
        // The copy must be a file of its own, so that work on it does not touch the user's photo.
        EXPECT_NE(opened.working, c.photo);
        // The notice is a function that takes the localizations and returns the text, so it is
        // tested for presence before it is called.
        EXPECT_EQ(bool(opened.notice), c.notice.has_value());
        if (opened.notice && c.notice) {
            EXPECT_EQ(opened.notice(l10n), *c.notice);
        }
        // With a notice there is nothing to cut out or preview.
        EXPECT_EQ(opened.mask.has_value(), !c.notice);
        EXPECT_EQ(opened.preview.has_value(), !c.notice);
        if (opened.preview) {
            ASSERT_TRUE(opened.quality.has_value());
            EXPECT_FALSE(opened.quality->isPoor());
            // Converted to a format with alpha so that qAlpha() reads the transparency of the
            // preview pixels.
            const QImage preview = QImage::fromData(*opened.preview).convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(preview.size(), QSize(512, 512));
            // Transparent around her, opaque on her face.
            EXPECT_EQ(qAlpha(preview.pixel(2, 2)), 0);
            EXPECT_EQ(qAlpha(preview.pixel(222, 110)), 255);
        }
    }
}

// An opening of either tool cancelled once its working copy is written,
// while the outline or the faces are still being looked for, leaves no
// working copy behind.
TEST_F(PortraitToolRunnersTest, ACancelledOpeningLeavesNoWorkingCopy)
{
    const QString photo = saved(QStringLiteral("wall.jpg"), testing::plainWallPortrait());
    ImageService* imageService = images.get();
    PortraitService* service = portrait.get();
    // The two tools take different requests and return different results; wrapping each as a
    // function of the job context lets one loop cancel both in the same way.
    const struct {
        const char* name;
        std::function<void(JobContext)> open;
    } cases[] = {
        {"cut-out",
         [&](JobContext context) {
             OpenCutoutRequest request;
             request.input = photo;
             runTask(runOpenCutout(imageService, service, request, std::move(context)));
         }},
        {"blur",
         [&](JobContext context) {
             OpenBlurPhotoRequest request;
             request.input = photo;
             runTask(runOpenBlurPhoto(imageService, service, request, std::move(context)));
         }},
    };
    const QDir temp(storage->tempFolder());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto token = std::make_shared<CancelToken>();
        // The job state shares the token with the watcher below, so cancelling the token there
        // reaches the running job.
        auto scope = std::make_shared<JobState>(token);
        // Cancels at the first turn of the event loop that finds the copy there.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (const QFileInfo& file : temp.entryInfoList({QStringLiteral("portrait*.jpg")}, QDir::Files)) {
                // A file that has been created but has no bytes yet does not count. Waiting for
                // content puts the cancellation after the copy has been written, which is the
                // moment the clean-up matters.
                if (file.size() > 0) {
                    token->cancel();
                    watch.stop();
                }
            }
        });
        // An interval of 0 fires on each pass of the event loop. The timer must start before
        // open(), which does not return until the job has ended.
        watch.start(0);
        EXPECT_THROW(c.open(JobContext(scope, {})), JobCancelled);
        // Shows that the watcher did cancel, and with it that a working copy had really appeared;
        // otherwise the empty folder below would prove nothing.
        EXPECT_TRUE(token->isCancelled());
        // Comparing the joined names with an empty string makes a failure list the files left
        // behind.
        EXPECT_EQ(temp.entryList(QDir::Files).join(u' ').toStdString(), "");
        EXPECT_TRUE(QFileInfo::exists(photo));
    }
}

TEST_F(PortraitToolRunnersTest, TheFirstCutOutPreviewHasTheRequestedBackgroundAndSizes)
{
    // Four times the portrait's size: the working copy and the preview are bounded.
    const QImage big = testing::plainWallPortrait().scaled(2048, 2048, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    OpenCutoutRequest request;
    request.input = saved(QStringLiteral("big.jpg"), big);
    // Black is a colour to fill in behind the person, whereas the requests of the test above set
    // none and get a transparent preview.
    request.background = 0x000000;
    request.softness = 0;
    const OpenCutoutResult opened = openCutout(portrait.get(), request);
    // The saved photo measures 2048 by 2048, so both the file opened here and the preview must
    // have been scaled down to their own limits.
    EXPECT_EQ(QImage(opened.working).size(), QSize(OpenCutoutRequest::workingSide, OpenCutoutRequest::workingSide));
    ASSERT_TRUE(opened.preview.has_value());
    // These two bytes start a JPEG. That format has no transparency, which is no loss once the
    // background is filled.
    EXPECT_EQ(opened.preview->left(2), QByteArray("\xFF\xD8"));
    const QImage preview = QImage::fromData(*opened.preview);
    EXPECT_EQ(preview.size(), QSize(CutoutPreviewRequest::side, CutoutPreviewRequest::side));
    // JPEG changes colours slightly, so the corner is compared with black within a tolerance.
    EXPECT_TRUE(testing::near(preview.pixel(3, 3), qRgb(0, 0, 0), 8));
}

TEST_F(PortraitToolRunnersTest, OpeningForBlurringFindsTheFacesOrSaysWhyNot)
{
    const QString astronaut = saved(QStringLiteral("astronaut.jpg"), testing::astronaut());
    const QString two = saved(QStringLiteral("two.jpg"), testing::twoPeople());
    const QString rocket =
        saved(QStringLiteral("rocket.jpg"), QImage(testing::portraitData(QStringLiteral("rocket.jpg"))));
    const QString big = saved(QStringLiteral("big.jpg"), testing::astronaut().scaled(3200, 3200));
    const AppLocalizations& l10n = *currentL10n();
    // `faces` keeps two outcomes apart: 0 means the photo was searched and nobody found, an empty
    // optional that no search was possible, and each has its own note. `working` is the expected
    // size of the copy: 3200 pixels are cut to 1600, while the smaller photos keep their size.
    const struct {
        const char* name;
        QString photo;
        PortraitService* service;
        std::optional<int> faces;
        QSize working;
        QString note;
    } cases[] = {
        {"one face", astronaut, portrait.get(), 1, QSize(512, 512), l10n.imgBlurFound(1)},
        {"two faces", two, portrait.get(), 2, QSize(1024, 512), l10n.imgBlurFound(2)},
        {"no face", rocket, portrait.get(), 0, QImage(rocket).size(), l10n.imgBlurNoFaces()},
        {"large", big, portrait.get(), 1, QSize(1600, 1600), l10n.imgBlurFound(1)},
        {"no detector", astronaut, noDetector.get(), std::nullopt, QSize(512, 512), l10n.imgBlurNoDetection()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenBlurPhotoResult opened = openBlur(c.service, c.photo);
        EXPECT_EQ(opened.source, c.photo);
        EXPECT_EQ(QSize(opened.width, opened.height), c.working);
        EXPECT_EQ(QImage(opened.working).size(), c.working);
        ASSERT_EQ(opened.faces.has_value(), c.faces.has_value());
        if (opened.faces) {
            EXPECT_EQ(opened.faces->size(), *c.faces);
            for (const PortraitFace& face : *opened.faces) {
                // Faces in the working copy's pixels.
                EXPECT_LE(face.right, opened.width);
                EXPECT_LE(face.bottom, opened.height);
            }
        }
        // note() hands back a function, which must be there before the next line calls it with the
        // localizations.
        ASSERT_TRUE(opened.note());
        EXPECT_EQ(opened.note()(l10n), c.note);
    }
}

TEST_F(PortraitToolRunnersTest, AnUnreadablePhotoFailsTheOpeningAndACancelledOneEndsQuietly)
{
    const QString broken = path(QStringLiteral("broken.jpg"));
    // The file exists and begins like a JPEG, so the failure has to come from decoding it and not
    // from a missing file or an unknown type.
    testing::writeBytes(broken, QByteArray("\xFF\xD8 not a picture"));
    OpenCutoutRequest request;
    request.input = broken;
    EXPECT_ANY_THROW(openCutout(portrait.get(), request));
    EXPECT_ANY_THROW(openBlur(portrait.get(), broken));

    auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
    // Cancelled before the job starts, and with a readable photo, so the cancellation is the one
    // reason for the opening to end early.
    scope->token->cancel();
    request.input = saved(QStringLiteral("astronaut.jpg"), testing::astronaut());
    ImageService* imageService = images.get();
    PortraitService* service = portrait.get();
    try {
        runTask(runOpenCutout(imageService, service, request, JobContext(scope, {})));
        FAIL() << "a cancelled opening completed";
    } catch (...) {
        // std::current_exception() gives the exception only while it is being handled, so the
        // question whether it was a cancellation is asked inside the catch block.
        EXPECT_TRUE(isCancellation(std::current_exception()));
    }
}

} // namespace
} // namespace orvel
