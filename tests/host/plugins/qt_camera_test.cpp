/*
 * Checks that the camera library is looked for in the data folder below the application's folder
 * and gets loaded, and that a machine without a camera gets an empty answer at once, with no
 * dialog and no file written.
 */
#include "plugins/qt_camera.h"
#include "plugins/qt_permissions.h"

#include "support/loaded_libraries.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace orvel::host;

namespace {

class QtCameraTest : public orvel::testing::TempDirTest {
protected:
    static void SetUpTestSuite() { setCameraLibrary(QStringLiteral(ORVEL_BUILD_DIR "/data/camera.so")); }
};

#ifdef ORVEL_HAVE_CAMERA
TEST_F(QtCameraTest, TheCameraLibraryLoadsFromTheDataFolder)
{
    EXPECT_EQ(cameraLibraryPath(QStringLiteral("/opt/orvel")), QStringLiteral("/opt/orvel/data/camera.so"));
    (void)cameraPresent();
    EXPECT_EQ(orvel::testing::loadedLibrariesNamed({QStringLiteral("camera.so")}).size(), 1);
}
#endif

TEST_F(QtCameraTest, WithoutACameraNothingIsShownAndNothingTaken)
{
    // Only a machine without a camera can show this behaviour, so the test steps aside elsewhere.
    if (cameraPresent()) {
        GTEST_SKIP() << "this machine has a camera";
    }
    QWidget window;
    QtCamera camera(&window);
    EXPECT_FALSE(camera.hasCamera());
    EXPECT_EQ(QtPermissions().cameraStatus(), "blocked");
    // The outer optional tells whether the callback ran, the inner one whether it brought a file,
    // so a call that never came cannot pass for an empty answer.
    std::optional<std::optional<QString>> answer;
    camera.takePhoto(
        path("photo.jpg"), {"Take photo", "Take photo", "Cancel"}, [&](std::optional<QString> file) { answer = file; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
    EXPECT_TRUE(window.findChildren<QDialog*>().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("photo.jpg")));
}

} // namespace
