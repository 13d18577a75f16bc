#include "services/platform/picker_service.h"

#include "core/app_exception.h"
#include "core/file_system_error.h"
#include "core/plugin_registry.h"
#include "services/platform/permission_service.h"
#include "services/plugins/camera_plugin.h"
#include "services/plugins/file_selector_plugin.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <functional>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;

namespace {

// Plays the user at the file dialog: answers with the files set beforehand
// on a later turn of the loop, and remembers what it was asked.
class ChoosingSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    // Empty until a test sets it, and an empty answer is how the dialog reports a cancel.
    QStringList answer;
    QStringList askedExtensions;
    bool askedMultiple = false;

    QString askedFilterName;

    // Records the filter name and hands the rest to openFiles, so the extensions and the multiple
    // flag are recorded whichever entry is used.
    void openFilesNamed(QString filterName, QStringList extensions, bool multiple,
                        std::function<void(QStringList)> done) override
    {
        askedFilterName = filterName;
        openFiles(std::move(extensions), multiple, std::move(done));
    }
    void openFiles(QStringList extensions, bool multiple, std::function<void(QStringList)> done) override
    {
        askedExtensions = extensions;
        askedMultiple = multiple;
        // The callback is captured by value because the parameter is gone by the time the timer
        // fires. The answer is read at that later moment, not when the dialog is asked.
        QTimer::singleShot(0, this, [this, done] { done(answer); });
    }
    void saveFile(QString, QString, std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
};

// Plays the camera of a machine that has one: on a later turn of the loop it
// writes a small JPEG where it is asked to, or answers a cancel.
class ShootingCamera : public QObject, public CameraPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::CameraPlugin)
public:
    bool present = true;
    bool cancel = false;
    // Stays default constructed until a photo is asked for, so an empty text in it proves that the
    // camera was never reached.
    Texts askedTexts;

    bool hasCamera() override { return present; }
    void takePhoto(QString path, Texts texts, std::function<void(std::optional<QString>)> done) override
    {
        askedTexts = texts;
        QTimer::singleShot(0, this, [this, path, done] {
            if (cancel) {
                done(std::nullopt);
                return;
            }
            QImage photo(64, 48, QImage::Format_RGB32);
            photo.fill(Qt::gray);
            // The format is named, so the photo is a JPEG whatever suffix the path has.
            photo.save(path, "JPEG");
            done(path);
        });
    }
};

class PickerServiceTest : public orvel::testing::TempDirTest {
protected:
    void SetUp() override
    {
        plugins.registerPlugin(FileSelectorPlugin::channel, &selector);
        // The capture folder is only named here, not created; making it is left to the picker, and
        // one test plants other things in its place.
        picker = std::make_unique<PickerService>(&plugins, path("Temp/camera"));
    }
    // Creates the file as well as naming it, since a picker refuses a path that does not exist.
    // One byte is enough: the tests go by name and presence, not by content.
    QString file(const QString& name)
    {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return path(name);
    }

    // The registry points to the selector and the picker to the registry. Destruction runs in
    // reverse order, so each goes before what it points to.
    ChoosingSelector selector;
    PluginRegistry plugins;
    std::unique_ptr<PickerService> picker;
};

TEST_F(PickerServiceTest, CancelGivesNothingAndEachPickerPassesItsExtensions)
{
    EXPECT_EQ(runTask(picker->pdf()), std::nullopt);
    EXPECT_EQ(selector.askedExtensions, QStringList{"pdf"});
    EXPECT_EQ(selector.askedFilterName, "Files"); // the catalogue's, in the language on screen
    EXPECT_FALSE(selector.askedMultiple);
    EXPECT_TRUE(runTask(picker->images()).isEmpty());
    EXPECT_TRUE(selector.askedMultiple);
    // The 16 image extensions and HEIC/HEIF, shown so they can be refused.
    EXPECT_EQ(selector.askedExtensions, PickerService::imageExtensions() + QStringList({"heic", "heif"}));
    EXPECT_TRUE(runTask(picker->scannedFiles()).isEmpty());
    // One more than the 16 image extensions.
    EXPECT_EQ(selector.askedExtensions.size(), 17);
    // No camera is registered in this test, so the camera picker turns to the file dialog, and
    // asks there without the two HEIC extensions.
    runTask(picker->camera());
    EXPECT_EQ(selector.askedExtensions, PickerService::imageExtensions());
    runTask(picker->textFile());
    EXPECT_EQ(selector.askedExtensions, (QStringList{"txt", "md", "csv", "log"}));
    runTask(picker->anyFile());
    // The call before left four extensions recorded, so an empty list shows that the dialog was
    // asked again, this time without a filter.
    EXPECT_TRUE(selector.askedExtensions.isEmpty());

    selector.answer = {file("a.pdf"), file("b.pdf")};
    EXPECT_EQ(runTask(picker->pdfs()), selector.answer);
    // The dialog still answers with two files; a picker for a single file takes the first.
    EXPECT_EQ(runTask(picker->pdf()), selector.answer.first());
}

TEST_F(PickerServiceTest, OldOfficeFormatIsRefusedThroughTheHook)
{
    // The upper case suffix shows that the check ignores case, while the message names the format
    // in lower case.
    selector.answer = {file("Report.DOC")};
    std::exception_ptr shown;
    // The hook must be a coroutine, hence the co_return. It keeps the exception pointer so that
    // the test can rethrow it after the picker has finished.
    picker->onError = [&shown](std::exception_ptr error) -> QCoro::Task<void> {
        shown = error;
        co_return;
    };
    EXPECT_EQ(runTask(picker->office("docx")), std::nullopt);
    // The old format is offered in the dialog too, so that choosing it leads to the explanation
    // instead of the file simply not being listed.
    EXPECT_EQ(selector.askedExtensions, (QStringList{"docx", "doc"}));
    // Must stop the test when nothing was reported, as rethrowing a null exception pointer is not
    // allowed.
    ASSERT_TRUE(shown);
    try {
        std::rethrow_exception(shown);
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), ".doc is an old format Orvel cannot read. Save it as .docx first, then choose it again.");
    }
    selector.answer = {file("Report.docx")};
    EXPECT_EQ(runTask(picker->office("docx")), path("Report.docx"));
}

TEST_F(PickerServiceTest, AHeicPhotoIsRefusedWithAMessage)
{
    std::vector<QString> shown;
    picker->onError = [&shown](std::exception_ptr error) -> QCoro::Task<void> {
        try {
            std::rethrow_exception(error);
        } catch (const AppException& e) {
            shown.push_back(e.message());
        }
        co_return;
    };
    selector.answer = {file("beach.jpg"), file("IMG_0001.HEIC")};
    EXPECT_TRUE(runTask(picker->images()).isEmpty()); // one refused photo refuses the pick
    selector.answer = {file("portrait.heif")};
    EXPECT_EQ(runTask(picker->image()), std::nullopt);
    EXPECT_EQ(runTask(picker->pdfOrImage()), std::nullopt);
    // One message from each of the three calls: images, image and pdfOrImage.
    ASSERT_EQ(shown.size(), 3u);
    for (const QString& message : shown) {
        EXPECT_EQ(message, "This image format is not supported. Try JPG, PNG, WebP, GIF, BMP or TIFF.");
    }
}

TEST_F(PickerServiceTest, AFileThatVanishedBeforeUseIsRefused)
{
    // path only builds the name, so unlike the answers made with file, nothing exists there.
    selector.answer = {path("gone.pdf")};
    EXPECT_THROW(runTask(picker->pdf()), AppException); // no hook: the caller gets it
    int shown = 0;
    picker->onError = [&shown](std::exception_ptr) -> QCoro::Task<void> {
        ++shown;
        co_return;
    };
    selector.answer = {file("here.pdf"), path("gone.pdf")};
    // One missing file out of two drops the whole pick, and the hook runs once for it.
    EXPECT_TRUE(runTask(picker->pdfs()).isEmpty());
    EXPECT_EQ(shown, 1);
}

TEST(PickerWithoutHost, UnservedChannelsMeanNothingPickedAndNoPermission)
{
    PluginRegistry empty;
    PickerService picker(&empty);
    EXPECT_EQ(runTask(picker.pdf()), std::nullopt);
    EXPECT_TRUE(runTask(picker.images()).isEmpty());
    EXPECT_EQ(PermissionService(&empty).cameraStatus(), CameraAccess::blocked);
    EXPECT_FALSE(PermissionService(&empty).openSettings());
    // A null registry is treated like an empty one: camera access reads as blocked.
    EXPECT_EQ(PermissionService(nullptr).cameraStatus(), CameraAccess::blocked);
}

TEST_F(PickerServiceTest, TheCameraPickerTakesAPhotoWhereThereIsACamera)
{
    ShootingCamera camera;
    plugins.registerPlugin(CameraPlugin::channel, &camera);
    // Set although a camera is present, so that a dialog opened by mistake would return this file
    // and be noticed.
    selector.answer = {file("chosen.jpg")};
    ASSERT_TRUE(picker->hasCamera());
    selector.askedExtensions.clear();
    const std::optional<QString> taken = runTask(picker->camera());
    ASSERT_TRUE(taken);
    EXPECT_TRUE(QFileInfo(*taken).isFile());
    EXPECT_TRUE(picker->isCameraCapture(*taken));
    EXPECT_EQ(QFileInfo(*taken).absolutePath(), path("Temp/camera"));
    // The mask leaves just the two read bits, and both must be clear: the capture folder is closed
    // to group and others.
    EXPECT_EQ(QFileInfo(picker->cameraCaptureFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());
    EXPECT_TRUE(selector.askedExtensions.isEmpty()); // no file dialog
    EXPECT_EQ(camera.askedTexts.take, "Take photo");
    EXPECT_EQ(camera.askedTexts.cancel, "Cancel");
    QFile::remove(*taken);

    camera.cancel = true;
    // A cancel at the camera is final. The selector still has an answer ready, so falling back to
    // the dialog would give a file here.
    EXPECT_EQ(runTask(picker->camera()), std::nullopt);

    // Without a camera attached the picker is the image file dialog, and the
    // file it gives is the user's own.
    camera.present = false;
    EXPECT_FALSE(picker->hasCamera());
    const std::optional<QString> chosen = runTask(picker->camera());
    EXPECT_EQ(chosen, selector.answer.first());
    EXPECT_EQ(selector.askedExtensions, PickerService::imageExtensions());
    EXPECT_FALSE(picker->isCameraCapture(*chosen));
}

// What stands where the capture folder should be is never written through:
// the capture fails before the camera is asked.
TEST_F(PickerServiceTest, ACaptureFolderThatCannotBeMadePrivateFailsTheCapture)
{
    ShootingCamera camera;
    plugins.registerPlugin(CameraPlugin::channel, &camera);
    ASSERT_TRUE(QDir().mkpath(path("Temp")));
    ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
    const struct {
        const char* what;
        std::function<bool(const QString& at)> plant;
        bool needsRoot;
    } cases[] = {
        {"a link to a folder", [this](const QString& at) { return QFile::link(path("elsewhere"), at); }, false},
        {"a file", [](const QString& at) { return QFile(at).open(QIODevice::WriteOnly); }, false},
        {"another user's folder",
         [](const QString& at) {
             // Both steps must succeed for the case to count as planted; the ASSERT on plant stops
             // the test otherwise.
             return QDir().mkdir(at) && ::chown(QFile::encodeName(at).constData(), 65534, 65534) == 0;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) {
            continue; // only root can hand a folder to another user
        }
        const QString at = picker->cameraCaptureFolder();
        // Clears what the case before left: remove takes a link or a file, rmdir an empty folder,
        // and the one that does not apply simply fails.
        QFile::remove(at);
        QDir().rmdir(at);
        ASSERT_TRUE(c.plant(at));
        // No hook is set yet, so the exception reaches the caller.
        EXPECT_THROW(runTask(picker->camera()), FileSystemError);
        EXPECT_EQ(camera.askedTexts.take, QString()); // the camera was never asked
        // Opened through a planted link, this lists the link's target. Hidden and system entries
        // are included, because a stray dot file would count as written through as well.
        EXPECT_TRUE(QDir(at).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
        EXPECT_TRUE(QDir(path("elsewhere")).isEmpty());
    }
    // The last case may have left something behind, and QFile::link fails when its target name is
    // taken.
    QFile::remove(picker->cameraCaptureFolder());
    QDir().rmdir(picker->cameraCaptureFolder());

    // With onError set, the failure goes there and the picker answers none.
    ASSERT_TRUE(QFile::link(path("elsewhere"), picker->cameraCaptureFolder()));
    int reported = 0;
    picker->onError = [&reported](std::exception_ptr) -> QCoro::Task<void> {
        ++reported;
        co_return;
    };
    // The same obstacle as in the first case, now with a hook: the error is reported once and the
    // call ends like a cancel.
    EXPECT_EQ(runTask(picker->camera()), std::nullopt);
    EXPECT_EQ(reported, 1);
}

} // namespace

#include "picker_service_test.moc"
