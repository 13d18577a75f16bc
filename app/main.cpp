// Entry point of the application library. The host has created the Qt
// application and the main window; this starts the application and hands the
// root view over once its state is loaded.
#include "app_entry.h"
#include "app_start.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/programming_error.h"
#include "orvel_app.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/account/account_screens.h"
#include "screens/annotate/annotate_pdf_screen.h"
#include "screens/create/create_screens.h"
#include "screens/home/all_tools_screen.h"
#include "screens/home/desktop_home.h"
#include "screens/image/image_tool_screens.h"
#include "screens/library/files_screen.h"
#include "screens/ocr/ocr_tool_screens.h"
#include "screens/passport/passport_screens.h"
#include "screens/pdf/pdf_tool_screens.h"
#include "screens/settings/settings_screen.h"
#include "screens/shared/shared_screen.h"
#include "screens/signing/signature_screens.h"
#include "screens/templates/template_screens.h"
#include "screens/viewers/document_viewer.h"
#include "services/account/auth_service.h"
#include "services/library/storage_service.h"
#include "services/platform/crash_reporter.h"
#include "services/platform/usage_events.h"
#include "ui/app_assets.h"
#include "ui/desktop/desktop_rail.h"
#include "ui/kit/plain_label.h"
#include "ui/licence_registry.h"
#include "ui/theme/qt_theme.h"
#include "ui/workspace/workspace_destination.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPixmapCache>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

// Calls once after the widget's first paint on screen, on the next turn of
// the loop. A paint of the hidden widget (the host paints its first frame off
// screen before it shows the window) does not count.
class FirstFrame : public QObject {
public:
    FirstFrame(QWidget* widget, std::function<void()> then) : QObject(widget), _then(std::move(then))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && _then && static_cast<QWidget*>(watched)->isVisible()) {
            auto then = std::move(_then);
            _then = nullptr;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, parent(), std::move(then));
        }
        return false;
    }

private:
    std::function<void()> _then;
};

} // namespace

const QList<FontLicence>& fontLicences()
{
    static const QList<FontLicence> table = {
        {QStringLiteral("Bricolage Grotesque"), QStringLiteral("assets/fonts/OFL-BricolageGrotesque.txt")},
        {QStringLiteral("JetBrains Mono"), QStringLiteral("assets/fonts/OFL-JetBrainsMono.txt")},
        {QStringLiteral("Inter"), QStringLiteral("assets/fonts/markup/OFL-inter.txt")},
        {QStringLiteral("Open Sans"), QStringLiteral("assets/fonts/markup/OFL-opensans.txt")},
        {QStringLiteral("Lora"), QStringLiteral("assets/fonts/markup/OFL-lora.txt")},
        {QStringLiteral("Merriweather"), QStringLiteral("assets/fonts/markup/OFL-merriweather.txt")},
        {QStringLiteral("Playfair Display"), QStringLiteral("assets/fonts/markup/OFL-playfairdisplay.txt")},
        {QStringLiteral("Roboto Slab"), QStringLiteral("assets/fonts/markup/LICENSE-RobotoSlab.txt")},
        {QStringLiteral("Caveat"), QStringLiteral("assets/fonts/markup/OFL-caveat.txt")},
    };
    return table;
}

void registerFontLicenses()
{
    LicenceRegistry::addSource([] {
        auto index = std::make_shared<int>(0);
        return std::function<bool(LicenceEntry&)>([index](LicenceEntry& entry) {
            const auto& table = fontLicences();
            if (*index >= table.size()) {
                return false;
            }
            const FontLicence& row = table.at((*index)++);
            entry.packages = {row.family};
            entry.paragraphs = loadAssetString(row.asset).split(QLatin1Char('\n'));
            return true;
        });
    });
}

bool isSupportedPlatform()
{
#if defined(Q_OS_WIN) || defined(Q_OS_LINUX)
    return true;
#else
    return false;
#endif
}

QWidget* unsupportedPlatformView()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("orvelUnsupportedPlatform"));
    page->setWindowTitle(QString());
    auto* layout = new QVBoxLayout(page);
    auto* text = new PlainLabel(currentL10n()->coreDesktopUnsupported(), page);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    return page;
}

void registerAppScreens()
{
    registerPdfToolScreens();
    registerAnnotateToolScreen();
    registerImageToolScreens();
    registerPassportScreens();
    registerOcrToolScreens();
    registerViewerScreens();
    setDestinationScreen(WorkspaceDestination::tools,
                         [](std::optional<ToolCategory> category) -> QWidget* { return new DesktopAllToolsScreen(category); });
    registerFilesScreen();
    registerSettingsScreen();
    registerSignatureScreens();
    registerAccountScreens();
    registerTemplateScreens();
    registerCreateScreens();
    // What passed between the user and others has its own rail item.
    setRailInbox(
        {QString::fromLatin1(sharedRouteName), [](QPointer<QWidget> context) { return SharedScreen::open(context); }});
}

namespace {
// The program's graph: never deleted, it lives until the process ends. Held
// here so that it is not lost memory; volatile, or the optimiser drops the
// store, as nothing reads it.
AppServices* volatile programServices = nullptr;
} // namespace

QCoro::Task<void> startApplication(StartupOptions options)
{
    // 1-3: the toolkit is up (the host made it); fonts, image cache, licences.
    // The faces the first frame does not draw with wait for it (below).
    loadWindowFonts();
    QPixmapCache::setCacheLimit(decodedImageCacheBytes / 1024);
    registerFontLicenses();
    registerAppScreens();

    // 4: nothing else happens on a platform this build does not support.
    if (!options.platformSupported) {
        if (options.setRootView) {
            options.setRootView(unsupportedPlatformView());
        }
        co_return;
    }

    // 5-6: the service graph, then crash reporting for failures nothing handles.
    auto built =
        std::make_unique<AppServices>(options.servicesOptions ? options.servicesOptions() : AppServicesOptions{});
    AppServices* services = built.get();
    if (options.onServices) {
        options.onServices(std::move(built));
    } else {
        programServices = built.release();
    }
    // A failure after the graph is gone (a test deleted it) has nobody to tell.
    setTaskFailureReporter([alive = QPointer<AppServices>(services)](std::exception_ptr error, const QString& context) {
        if (alive) {
            alive->reportError(error, context, true);
        }
    });
    if (options.catchCrashes) {
        CrashReporter::installCrashHandler(services->crashFile());
    }

    // 7-8: persisted state (never fails), then the start-up usage event.
    co_await services->initialize();
    // On a worker while the root view is built: the home's first frame shows them.
    services->library()->listRecentAhead(DesktopHome::recentCount);
    // The events go out once the first frame is on screen (below).
    services->events()->holdPosts();
    try {
        co_await services->events()->logStartup();
    } catch (...) {
        services->reportError(std::current_exception(), QStringLiteral("UsageEvents.logStartup"));
    }

    // 9-10: the root view under the scope; background services after its first frame.
    // The root view is styled once it is in the window, not before (qt_theme.h).
    const StyleSheetHold styleOnce;
    auto* scope = new AppScope(services, new OrvelApp);
    new FirstFrame(scope, [services] {
        // A home shown later lists the files itself.
        services->library()->takeRecentListedAhead(DesktopHome::recentCount);
        // Before the rest: a screen opened from now on finds every face.
        loadAppFonts();
        services->startBackgroundServices();
        // Posts load the TLS backend, which the first frame need not wait for;
        // the report of a crash of the last run goes once the consent is known.
        services->events()->releasePosts();
        unawaited(services->sendPendingCrash(), QStringLiteral("CrashReporter.sendPendingCrash"));
    });
    if (options.setRootView) {
        options.setRootView(scope);
    }
}

namespace {

// A start that cannot go on says why on standard error and in a window of
// its own, and ends the program once that window is closed. The host stops
// taking later starts first, so a later start opens its own window (or says
// its own failure) instead of handing over to this one. The exit comes from
// the box's close, inside the event loop: the loop may not run yet when the
// start fails, and an exit asked before it runs is lost.
void failStart(const QString& message, const std::function<void()>& startFailed)
{
    qCritical("Orvel cannot start: %s", qUtf8Printable(message));
    if (startFailed) {
        startFailed();
    }
    auto* box = new QDialog;
    box->setObjectName(QStringLiteral("orvelStartFailed"));
    box->setWindowTitle(currentL10n()->coreStartFailedTitle());
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(box);
    auto* text = new PlainLabel(message, box);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, box);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    QObject::connect(box, &QDialog::finished, [] { QCoreApplication::exit(1); });
    box->show();
}

// A start-up that throws (a service that refuses to be built) ends the
// program instead of leaving it running without a window.
QCoro::Task<void> startOrExit(StartupOptions options)
{
    const std::function<void()> startFailed = options.startFailed;
    QString failure;
    try {
        co_await startApplication(std::move(options));
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isNull()) {
        failStart(failure, startFailed);
    }
}

} // namespace

} // namespace orvel

extern "C" bool orvelAppMain(orvel::HostContext* context)
{
    if (!context || !context->setRootView) {
        return false;
    }
    // Qt's Linux desktop themes leave the general UI effects off, which is no
    // wish of the user's: the window animates (pulsing placeholders, page
    // transitions) unless they are turned off again.
    QApplication::setEffectEnabled(Qt::UI_General, true);
    orvel::StartupOptions options;
    options.setRootView = context->setRootView;
    options.catchCrashes = true;
    options.startFailed = context->startFailed;
    orvel::PluginRegistry* plugins = context->plugins;
    // A backend address the program cannot use is the user's to mend: said
    // in their language, before anything is built.
    const QString backendUrl = orvel::AuthService::configuredBackendUrl(orvel::StorageFolders::platform().privateRoot());
    bool usable = true;
    try {
        orvel::AuthService::normalizeBase(backendUrl);
    } catch (const orvel::ProgrammingError&) {
        usable = false;
    }
    if (!usable) {
        orvel::failStart(orvel::currentL10n()->coreStartBadBackend(), context->startFailed);
        return true;
    }
    options.servicesOptions = [plugins, backendUrl] {
        orvel::AppServicesOptions services;
        services.plugins = plugins;
        services.backendUrl = backendUrl;
        return services;
    };
    orvel::unawaited(orvel::startOrExit(std::move(options)), QStringLiteral("start-up"));
    return true;
}
