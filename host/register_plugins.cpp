/*
 * Creates the host's plugins and enters each in the registry under the channel name its interface
 * declares. The window goes to every constructor, so it must exist before this runs.
 */
#include "register_plugins.h"

#include "core/plugin_registry.h"
#include "plugins/qt_camera.h"
#include "plugins/qt_connectivity.h"
#include "plugins/qt_file_drop.h"
#include "plugins/qt_file_selector.h"
#include "plugins/qt_permissions.h"
#include "plugins/qt_printer.h"
#include "plugins/qt_share_sheet.h"
#include "plugins/qt_url_launcher.h"
#include "plugins/qt_window.h"

namespace orvel::host {

void registerPlugins(PluginRegistry& registry, QWidget* window)
{
    // Each plugin is owned by the window and lives as long as it.
    registry.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), new QtFileSelector(window));
    // QtUrlLauncher and QtPermissions inherit QObject's constructor, so the window is merely their
    // parent; the file selector, printer and share sheet also keep it as the parent for their
    // dialogs.
    registry.registerPlugin(QString::fromLatin1(UrlLauncherPlugin::channel), new QtUrlLauncher(window));
    registry.registerPlugin(QString::fromLatin1(ConnectivityPlugin::channel), new QtConnectivity(window));
    registry.registerPlugin(QString::fromLatin1(DropPlugin::channel), new QtFileDrop(window));
    registry.registerPlugin(QString::fromLatin1(PermissionPlugin::channel), new QtPermissions(window));
    registry.registerPlugin(QString::fromLatin1(WindowPlugin::channel), new QtWindow(window));
    registry.registerPlugin(QString::fromLatin1(PrintPlugin::channel), new QtPrinter(window));
    registry.registerPlugin(QString::fromLatin1(SharePlugin::channel), new QtShareSheet(window));
#ifdef ORVEL_HAVE_CAMERA
    // Without ORVEL_HAVE_CAMERA nothing is registered here under the camera channel, though
    // QtPermissions still answers for the camera's status.
    registry.registerPlugin(QString::fromLatin1(CameraPlugin::channel), new QtCamera(window));
#endif
}

} // namespace orvel::host
