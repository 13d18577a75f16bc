// The passport photo maker's runs without a window, on the real detector and
// the test portraits: a photo loaded as its two copies with what the analysis
// found (and nothing left behind by a load that fails or is cancelled), the
// print photo with its online copy, and a print sheet.
#include "services/passport/passport_photo_runners.h"

#include "app/services/portrait/photo_services_fixture.h"
#include "app/services/portrait/portrait_photos.h"
#include "services/image/image_service.h"
#include "services/library/storage_service.h"
#include "services/passport/passport_wizard.h"
#include "services/portrait/portrait_service.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace orvel {
namespace {

using testing::runTask;

// Runs the passport jobs one after another as an application would: a photo is loaded into a
// working copy and a full copy, a compose message built from that load makes the print photo, and
// the finished photo is laid out on a sheet. The copies belong to whoever asked for the load, who
// has to delete them when done, while a load that fails or is cancelled must clean up after
// itself. The helpers start a load, list the copies that exist, and build the compose message. The
// services and the storage come from the fixture's base class.
class PassportPhotoRunnersTest : public testing::PhotoServicesTest {
protected:
    // Runs one load to its end and returns the result or throws what the job threw. Without a
    // scope the load gets a fresh one that nobody cancels; a test passes its own to cancel it.
    PassportLoaded load(PortraitService* service, const QString& file, std::shared_ptr<JobState> scope = {})
    {
        if (!scope) {
            scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
        }
        LoadPassportPhotoRequest request;
        request.file = file;
        ImageService* imageService = images.get();
        return runTask(runLoadPassportPhoto(imageService, service, request, JobContext(scope, {})));
    }

    // The copies of portraits in the temporary folder.
    QStringList copies() const
    {
        // Searches by name pattern, so other files in the folder do not count. The iterator
        // promises no order, so tests look for a path in the list or expect the list to be empty.
        QStringList found;
        QDirIterator it(storage->tempFolder(), {QStringLiteral("portrait*")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            found << it.next();
        }
        return found;
    }

    // The compose message of the whole photo at w x h, as the wizard asks for it.
    static PassportComposeMessage composeOf(const PassportLoaded& loaded, const PassportPreset& preset, int width,
                                            int height)
    {
        // The framing is worked out in pixels of the working copy, but the picture is cut from the
        // full copy, so it must be scaled by fullScale. For a copy of 4800 px made beside one of
        // 2000 px the factor is 2.4, and without it the crop would be the wrong part of the photo.
        PassportComposeMessage compose;
        compose.background = 0xFFFFFF;
        compose.framing =
            framePassportPhoto(loaded.analysis, preset.widthMm / preset.heightMm, preset.headTargetFraction(),
                               preset.headMaxFraction(), preset.headMinFraction(), 1.0)
                .scaled(loaded.fullScale);
        compose.input = loaded.full;
        // The mask stays the one found on the working copy, and the framing alone is scaled.
        compose.mask = loaded.analysis.mask;
        compose.outWidth = width;
        compose.outHeight = height;
        return compose;
    }
};

TEST_F(PassportPhotoRunnersTest, ALoadMakesTheTwoCopiesAndAnalysesTheWorkingOne)
{
    const QString small = saved(QStringLiteral("small.jpg"), testing::astronaut());
    const QString large = saved(QStringLiteral("large.jpg"), testing::astronaut().scaled(3000, 3000));
    const QString huge = saved(QStringLiteral("huge.jpg"), testing::astronaut().scaled(6000, 6000));
    // The working copy stops at 2000 px and the full copy at 4800 px. A photo below both limits
    // keeps its 512 px and is not enlarged.
    const struct {
        const char* name;
        QString photo;
        PortraitService* service;
        int workSide;
        int fullSide;
        bool detector;
    } cases[] = {
        {"small", small, portrait.get(), 512, 512, true},
        {"large", large, portrait.get(), 2000, 3000, true},
        {"huge", huge, portrait.get(), 2000, 4800, true},
        {"no detector", small, noDetector.get(), 512, 512, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PassportLoaded loaded = load(c.service, c.photo);
        // Both paths are checked against the folder, which also shows that the name pattern of
        // copies matches them. The empty lists expected later would prove nothing otherwise.
        EXPECT_TRUE(copies().contains(loaded.work));
        EXPECT_TRUE(copies().contains(loaded.full));
        EXPECT_EQ(QImage(loaded.work).size(), QSize(c.workSide, c.workSide));
        EXPECT_EQ(QImage(loaded.full).size(), QSize(c.fullSide, c.fullSide));
        // A full copy the size of the working one is the working one.
        EXPECT_EQ(loaded.full == loaded.work, c.workSide == c.fullSide);
        // Full side over working side: 1 for the small photo, 1.5 for 3000 over 2000 and 2.4 for
        // 4800 over 2000.
        EXPECT_DOUBLE_EQ(loaded.fullScale, double(c.fullSide) / c.workSide);
        EXPECT_EQ(loaded.analysis.width, c.workSide);
        // A missing detector does not make the load fail. The copies and the quality are still
        // there, and the analysis has no face and no mask.
        EXPECT_EQ(loaded.analysis.detectorUnavailable, !c.detector);
        EXPECT_EQ(loaded.analysis.faces.size(), c.detector ? 1 : 0);
        EXPECT_EQ(loaded.analysis.mask.has_value(), c.detector);
        EXPECT_TRUE(loaded.quality.has_value());
        // Deleted in every round, before the next load. For the small photo both arguments are the
        // same path.
        deletePassportCopies(loaded.work, loaded.full);
    }
    EXPECT_EQ(copies(), QStringList());
}

TEST_F(PassportPhotoRunnersTest, ALoadThatFailsOrIsCancelledLeavesNoCopies)
{
    const QString broken = path(QStringLiteral("broken.jpg"));
    // The file starts with the two bytes that open a JPEG and goes on with plain text, so it looks
    // like a picture by name and beginning but cannot be decoded.
    testing::writeBytes(broken, QByteArray("\xFF\xD8 not a picture"));
    EXPECT_ANY_THROW(load(portrait.get(), broken));
    EXPECT_EQ(copies(), QStringList());

    auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
    // Cancelled before the load starts, so the outcome does not depend on timing.
    scope->token->cancel();
    try {
        load(portrait.get(), saved(QStringLiteral("astronaut.jpg"), testing::astronaut().scaled(3000, 3000)), scope);
        // Reached only if the load returns normally. It records the failure and leaves the test
        // without throwing, so the handler below sees just what the load threw.
        FAIL() << "a cancelled load completed";
    } catch (...) {
        // Some other error would not do: a cancelled load has to end in a way that callers can
        // tell from a failure.
        EXPECT_TRUE(isCancellation(std::current_exception()));
    }
    EXPECT_EQ(copies(), QStringList());
}

TEST_F(PassportPhotoRunnersTest, MakingGivesThePrintPhotoAndTheOnlineCopyWhereThePresetHasOne)
{
    const PassportLoaded loaded = load(portrait.get(), saved(QStringLiteral("me.jpg"), testing::astronaut()));
    const std::optional<PassportPreset> us = PassportPreset::byName(QStringLiteral("United States passport"));
    // The preset and its online size are dereferenced from here on, so the test stops if either is
    // missing.
    ASSERT_TRUE(us && us->digital);
    PassportPreset printOnly = *us;
    // The same preset without its online size. The name stays, so the file names expected below
    // are the same in all the cases.
    printOnly.digital.reset();
    // The online copy needs both a request for it and a preset that has one; the second and third
    // cases take away one of the two.
    const struct {
        const char* name;
        PassportPreset preset;
        bool online;
        bool digital;
    } cases[] = {
        {"print and online", *us, true, true},
        {"no online copy asked", *us, false, false},
        {"preset without one", printOnly, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakePassportPhotoRequest request;
        request.preset = c.preset;
        request.print = composeOf(loaded, c.preset, c.preset.printWidthPx(), c.preset.printHeightPx());
        // The size comes from the full preset even in the case where the tested one has none,
        // since its own would be empty there.
        if (c.online) {
            request.online = composeOf(loaded, *us, us->digital->widthPx, us->digital->heightPx);
        }
        auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
        ImageService* service = images.get();
        const MadePassportPhoto made = runTask(runMakePassportPhoto(service, request, JobContext(scope, {})));
        EXPECT_TRUE(made.photo.startsWith(storage->libraryRoot()));
        // Only the start of the name is compared, because the same photo is made several times in
        // one library and the end of the name may differ.
        EXPECT_TRUE(
            QFileInfo(made.photo).fileName().startsWith(QLatin1String("passport-united-states-passport-600x600px")));
        const QImage print(made.photo);
        EXPECT_EQ(print.size(), QSize(c.preset.printWidthPx(), c.preset.printHeightPx()));
        // The file stores dots per metre as a whole number. 300 dpi is 11811 per metre, which
        // times 0.0254 gives 299.9994, hence the rounding.
        EXPECT_EQ(std::lround(print.dotsPerMeterX() * 0.0254), 300);
        ASSERT_EQ(made.digital.has_value(), c.digital);
        if (made.digital) {
            EXPECT_TRUE(made.digital->endsWith(QLatin1String("-digital-600x600px.jpg")));
            EXPECT_EQ(QImage(*made.digital).size(), QSize(us->digital->widthPx, us->digital->heightPx));
            // A preset may have an online size without a limit in KB. A KB counts as 1024 bytes
            // here, so 240 KB allows 245760.
            if (us->digital->maxKb) {
                EXPECT_LE(QFileInfo(*made.digital).size(), qint64(*us->digital->maxKb) * 1024);
            }
        }
    }

    // A sheet of copies of the photo, named after its paper.
    MakePassportPhotoRequest request;
    request.preset = printOnly;
    request.print = composeOf(loaded, printOnly, printOnly.printWidthPx(), printOnly.printHeightPx());
    auto scope = std::make_shared<JobState>(std::make_shared<CancelToken>());
    ImageService* service = images.get();
    const MadePassportPhoto made = runTask(runMakePassportPhoto(service, request, JobContext(scope, {})));
    // The sheet is made from the path of a finished photo, so the run that makes the photo has to
    // end first.
    PassportSheetRequest sheet;
    sheet.photo = made.photo;
    sheet.sheet = PrintSheet::photo4x6;
    const QString file = runTask(runPassportSheet(service, sheet, JobContext(scope, {})));
    EXPECT_EQ(QFileInfo(file).fileName(),
              QStringLiteral("passport-sheet-") + QString::fromUtf8(printSheetPaper(PrintSheet::photo4x6).fileId)
                  + QStringLiteral(".jpg"));
    const QImage photo(made.photo);
    // The expected size is worked out from the pixels of the photo on disk at 300 dpi, the
    // resolution it was printed for.
    const PrintSheetLayout layout = printSheetLayout(PrintSheet::photo4x6, 300, photo.width(), photo.height());
    EXPECT_EQ(QImage(file).size(), QSize(layout.sheetWidth, layout.sheetHeight));
    // The load at the top served all the runs of this test, so its copies go last.
    deletePassportCopies(loaded.work, loaded.full);
}

} // namespace
} // namespace orvel
