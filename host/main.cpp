// The program the user starts: creates the Qt application and the main
// window, registers the native plugins, loads the application library and
// hands it the window and the command line.
#include "app_loader.h"
#include "command_line_arguments.h"
#include "core/plugin_registry.h"
#include "desktop_color_scheme.h"
#include "first_paint_exit.h"
#include "host_window.h"
#include "plugins/qt_incoming_files.h"
#include "plugins/qt_window.h"
#include "register_plugins.h"
#include "single_instance.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    QApplication::setApplicationVersion(QStringLiteral("4.9.1+23"));

    // A window is already open: it takes the files (or just comes forward).
    const QStringList arguments = orvel::host::commandLineArguments(QApplication::arguments());
    const QStringList files = orvel::host::incomingFilesFrom(arguments, QDir::currentPath());
    orvel::host::SingleInstance instance(orvel::host::SingleInstance::defaultServerName());
    if (instance.handOver(files)) {
        return 0;
    }

    orvel::host::HostWindow window;
    orvel::host::FirstPaintExit exitAfterFirstPaint;
    if (qEnvironmentVariableIsSet("ORVEL_EXIT_AFTER_FIRST_PAINT")) {
        application.installEventFilter(&exitAfterFirstPaint);
    }

    orvel::host::DesktopColorScheme colorScheme;
    auto applyScheme = [&window](bool dark) { window.applyFrameColorScheme(dark); };
    // The desktop's answer comes once the loop runs, before or after the window shows.
    QObject::connect(&colorScheme, &orvel::host::DesktopColorScheme::changed, &window, applyScheme);

    orvel::PluginRegistry plugins;
    orvel::host::registerPlugins(plugins, &window);
    auto* incoming = new orvel::host::QtIncomingFiles(&window);
    plugins.registerPlugin(QString::fromLatin1(orvel::IncomingFilesPlugin::channel), incoming);
    incoming->deliver(files);
    auto* front = new orvel::host::QtWindow(&window);
    QObject::connect(&instance, &orvel::host::SingleInstance::received, &window,
                     [incoming, front](const QStringList& handed) {
                         front->bringToFront();
                         incoming->deliver(handed);
                     });

    const QString libraryPath = orvel::host::appLibraryPath(QApplication::applicationDirPath());
    const orvel::host::LoadedApp app = orvel::host::loadApp(libraryPath);
    if (!app.entry) {
        QTextStream(stderr) << "Orvel cannot start: " << app.error << Qt::endl;
        return 1;
    }

    orvel::HostContext context;
    context.arguments = arguments;
    context.plugins = &plugins;
    context.setRootView = [&window](QWidget* root) { window.setContent(root); };
    context.startFailed = [&instance] { instance.close(); };
    if (!app.entry(&context)) {
        QTextStream(stderr) << "Orvel cannot start: the application did not start" << Qt::endl;
        return 1;
    }
    // Listening only now: a later start is answered as soon as it connects.
    // A start that failed already listens no more.
    if (!instance.listen() && !instance.closed()) {
        QTextStream(stderr) << "Orvel: later starts cannot hand their files to this window" << Qt::endl;
    }
    return application.exec();
}
