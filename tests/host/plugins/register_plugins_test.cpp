#include "register_plugins.h"

#include "core/plugin_registry.h"
#include "plugins/qt_camera.h"
#include "plugins/qt_connectivity.h"
#include "plugins/qt_printer.h"
#include "services/plugins/camera_plugin.h"
#include "services/plugins/connectivity_plugin.h"
#include "services/plugins/drop_plugin.h"
#include "services/plugins/file_selector_plugin.h"
#include "services/plugins/permission_plugin.h"
#include "services/plugins/print_plugin.h"
#include "services/plugins/share_plugin.h"
#include "services/plugins/url_launcher_plugin.h"
#include "services/plugins/window_plugin.h"
#include "support/fresh_process.h"
#include "support/loaded_libraries.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace orvel;

TEST(RegisterPlugins, EveryServedChannelIsReachableThroughItsInterface)
{
    host::setCameraLibrary(QStringLiteral(ORVEL_BUILD_DIR "/data/camera.so"));
    QWidget window;
    PluginRegistry registry;
    host::registerPlugins(registry, &window);
    EXPECT_TRUE(registry.pluginAs<FileSelectorPlugin>(FileSelectorPlugin::channel));
    EXPECT_TRUE(registry.pluginAs<UrlLauncherPlugin>(UrlLauncherPlugin::channel));
    EXPECT_TRUE(registry.pluginAs<DropPlugin>(DropPlugin::channel));
    EXPECT_TRUE(registry.pluginAs<WindowPlugin>(WindowPlugin::channel));
    EXPECT_TRUE(registry.pluginAs<PrintPlugin>(PrintPlugin::channel));
    EXPECT_TRUE(registry.pluginAs<SharePlugin>(SharePlugin::channel));
    auto* permissions = registry.pluginAs<PermissionPlugin>(PermissionPlugin::channel);
    ASSERT_TRUE(permissions);
    // No permission service asks on Linux: the camera is granted where there is one.
    EXPECT_EQ(permissions->cameraStatus(), host::cameraPresent() ? "granted" : "blocked");
#ifdef ORVEL_HAVE_CAMERA
    auto* camera = registry.pluginAs<CameraPlugin>(CameraPlugin::channel);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->hasCamera(), host::cameraPresent());
#else
    EXPECT_EQ(registry.plugin(CameraPlugin::channel), nullptr);
#endif
    EXPECT_FALSE(permissions->openSettings());
    auto* connectivity = registry.pluginAs<ConnectivityPlugin>(ConnectivityPlugin::channel);
    ASSERT_TRUE(connectivity);
    EXPECT_FALSE(connectivity->connectionKinds().isEmpty());
    EXPECT_FALSE(host::QtConnectivity::interfaceKinds().isEmpty());
    // Not served on this desktop: callers read "nothing picked" / "no permission".
    EXPECT_EQ(registry.plugin("orvel/documents"), nullptr);
    EXPECT_EQ(registry.plugin("orvel/viewer"), nullptr);
    EXPECT_TRUE(window.acceptDrops());
}

// Qt Multimedia (in the camera library) and the network information backends
// load at the first question to their plugin, not with the plugins: they
// took 12 ms of every start. The printer library waits for the first print
// (this binary links Qt Print Support itself, to answer the print dialog).
TEST(RegisterPlugins, TheCameraAndNetworkLibrariesLoadAtTheFirstQuestion)
{
    if (!orvel::testing::inFreshProcess()) {
        orvel::testing::expectPassesInFreshProcess();
        return;
    }
    host::setCameraLibrary(QStringLiteral(ORVEL_BUILD_DIR "/data/camera.so"));
    host::setPrinterLibrary(QStringLiteral(ORVEL_BUILD_DIR "/data/printer.so"));
    QWidget window;
    PluginRegistry registry;
    host::registerPlugins(registry, &window);
    const QStringList late = {QStringLiteral("libQt6Multimedia"), QStringLiteral("camera.so"),
                              QStringLiteral("libqnetworkmanager"), QStringLiteral("libqglib"),
                              QStringLiteral("printer.so")};
    EXPECT_EQ(orvel::testing::loadedLibrariesNamed(late), QStringList());
#ifdef ORVEL_HAVE_CAMERA
    auto* camera = registry.pluginAs<CameraPlugin>(CameraPlugin::channel);
    ASSERT_TRUE(camera);
    camera->hasCamera();
    EXPECT_EQ(orvel::testing::loadedLibrariesNamed({QStringLiteral("camera.so")}).size(), 1);
#endif
}

// The connectivity plugin answers from NetworkManager or the interfaces,
// without Qt's network-information plugins, which Qt 6.4 loads all at once
// (GLib's with GIO) and which stayed mapped for the session.
TEST(RegisterPlugins, ConnectivityLoadsNoNetworkInformationPlugin)
{
    if (!orvel::testing::inFreshProcess()) {
        orvel::testing::expectPassesInFreshProcess();
        return;
    }
    host::QtConnectivity connectivity;
    EXPECT_FALSE(connectivity.connectionKinds().isEmpty());
    connectivity.setChangeHandler([] {});
    const QStringList plugins = {QStringLiteral("libqnetworkmanager"), QStringLiteral("libqglib"),
                                 QStringLiteral("libgio-2.0")};
    EXPECT_EQ(orvel::testing::loadedLibrariesNamed(plugins), QStringList());
}

TEST(RegisterPlugins, NetworkManagerStatesGiveTheirConnectionKinds)
{
    const struct {
        uint state;
        const char* primaryType;
        QStringList kinds;
    } cases[] = {
        {10, "", {"none"}},
        {20, "802-3-ethernet", {"none"}},
        {70, "802-11-wireless", {"wifi"}},
        {60, "802-3-ethernet", {"ethernet"}},
        {50, "gsm", {"mobile"}},
        {70, "cdma", {"mobile"}},
        {70, "bluetooth", {"other"}},
        {70, "", {"other"}},
        // Neither connected nor not: the interfaces decide.
        {0, "802-3-ethernet", {}},
        {30, "802-11-wireless", {}},
        {40, "802-11-wireless", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.state << " " << c.primaryType);
        EXPECT_EQ(host::QtConnectivity::networkManagerKinds(c.state, QString::fromLatin1(c.primaryType)), c.kinds);
    }
}
