#include "orvel_app.h"

#include "screens/cloud/cloud_backup_screen.h"

#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "file_action_wiring.h"
#include "l10n/app_localizations_delegate.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/file_action_hooks.h"
#include "scope/library_navigation.h"
#include "screens/home/all_tools_screen.h"
#include "screens/image/photo_source_sheet.h"
#include "screens/onboarding/onboarding_gate.h"
#include "screens/shell/desktop_shell.h"
#include "screens/shell/incoming_shares.h"
#include "screens/shell/shell_screen.h"
#include "services/jobs/job_manager.h"
#include "services/platform/incoming_view_service.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/desktop/workspace_frame.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/notice_host.h"
#include "ui/flow/job_events.h"
#include "ui/frames/frames.h"
#include "ui/frames/keyboard_dismisser.h"
#include "ui/frames/legal_gate.h"
#include "ui/frames/update_gate.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route_observer.h"
#include "ui/theme/desktop_theme.h"
#include "ui/theme/qt_theme.h"
#include "ui/theme/theme_scope.h"
#include "ui/workspace/open_documents.h"
#include "ui/workspace/open_file.h"
#include "ui/workspace/workspace_controller.h"

#include <QApplication>
#include <QCoroTask>
#include <QEvent>
#include <QVBoxLayout>

namespace orvel {

namespace {

bool localeIsRightToLeft(const Locale& locale)
{
    static const QStringList rtl = {QStringLiteral("ar"), QStringLiteral("fa"), QStringLiteral("ps"),
                                    QStringLiteral("ur"), QStringLiteral("he")};
    return rtl.contains(locale.languageCode());
}

QList<Locale> devicePreferredLocales()
{
    QList<Locale> preferred;
    for (const QString& tag : QLocale::system().uiLanguages()) {
        const QLocale locale(tag);
        const QString region = locale.territory() == QLocale::AnyTerritory
                                   ? QString()
                                   : QLocale::territoryToCode(locale.territory());
        // uiLanguages lists "de-DE" then "de"; keep the region only where the tag has one.
        const bool hasRegion = tag.contains(QLatin1Char('-')) || tag.contains(QLatin1Char('_'));
        preferred.append(Locale(QLocale::languageToCode(locale.language()), hasRegion ? region : QString()));
    }
    return preferred;
}

Brightness captureSystemBrightness()
{
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? Brightness::dark : Brightness::light;
}

} // namespace

Brightness OrvelApp::systemBrightness()
{
    static const Brightness brightness = captureSystemBrightness();
    return brightness;
}

const OrvelTheme& OrvelApp::desktopLight()
{
    static const OrvelTheme theme = buildDesktopTheme(Brightness::light);
    return theme;
}

const OrvelTheme& OrvelApp::desktopDark()
{
    static const OrvelTheme theme = buildDesktopTheme(Brightness::dark);
    return theme;
}

OrvelApp::OrvelApp(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("OrvelApp"));
    systemBrightness(); // before the application's palette replaces the platform's
    if (parent) {
        initialize();
    }
}

OrvelApp::~OrvelApp()
{
    if (_picker) {
        _picker->onError = nullptr;
        _picker->askPhotoSource = nullptr;
    }
    if (_services) {
        _services->jobs()->isRouteShowing = nullptr;
        _services->jobs()->isForeground = nullptr;
    }
    if (_workspace) {
        _workspace->dispose();
    }
}

Navigator* OrvelApp::navigator() const
{
    Navigator* shown = _workspace ? _workspace->navigator() : nullptr;
    return shown ? shown : _navigator;
}

bool OrvelApp::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange && !_initialized) {
        initialize();
    }
    return QWidget::event(event);
}

void OrvelApp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!_initialized) {
        initialize();
    }
    applyLocaleToWindow();
}

void OrvelApp::initialize()
{
    _initialized = true;
    // The frame below is built from the inside out: styled once, at the end.
    const StyleSheetHold styleOnce;
    _services = &AppScope::of(this);
    _picker = _services->picker();
    _workspace = std::make_unique<WorkspaceController>();
    _keyboardRoutes = std::make_unique<KeyboardRouteObserver>();

    _themeScope = new ThemeScope(this, desktopLight());
    _themeScope->setAppliesToApplication(true);
    connect(_themeScope, &ThemeScope::themeChanged, this, [this] {
        // Custom-painted views read the theme when they paint.
        window()->update();
        for (QWidget* w : findChildren<QWidget*>()) {
            w->update();
        }
    });

    // The home chain, the first page of the navigator.
    auto* home = new JobEvents(new PushMessages(new IncomingShares(new OnboardingGate(new ShellScreen))));
    _navigator = new Navigator;
    _navigator->setObjectName(QString::fromLatin1(WorkspaceController::navigatorLabel));
    _navigator->push(new Route(QStringLiteral("/"), home));
    _workspace->attach(_navigator);
    // The library views reach the tools destination through their hook.
    AppScope& scope = *AppScope::find(this);
    LibraryNavigation& navigation = scope.libraryNavigation();
    if (!navigation.showAllTools) {
        navigation.showAllTools = [](QWidget* context) { openAllTools(context); };
    }
    if (!navigation.openCloudBackup) {
        navigation.openCloudBackup = [](QWidget* context) {
            if (Navigator* navigator = Navigator::of(context)) {
                navigator->push(CloudBackupScreen::route());
            }
        };
    }
    // Text editing ends whenever the pages change.
    KeyboardRouteObserver* keyboard = _keyboardRoutes.get();
    connect(&routeObserver(), &RouteObserver::pushed, this,
            [keyboard](Route* route, Route*) { keyboard->didPush(route && route->isPageRoute()); });
    connect(&routeObserver(), &RouteObserver::replaced, this,
            [keyboard](Route* fresh, Route*) { keyboard->didReplace(fresh && fresh->isPageRoute()); });
    connect(&routeObserver(), &RouteObserver::popped, this,
            [keyboard](Route* route, Route*) { keyboard->didPop(route && route->isPageRoute()); });
    // A job's screen shows its own result while it is on top of the tab on
    // screen; a job that ends anywhere else is told of in a snack.
    QPointer<WorkspaceController> shown = _workspace.get();
    _services->jobs()->isRouteShowing = [shown](QObject* route) { return shown && shown->isShowing(route); };
    // A job that ends while the user is in another program, or with the
    // window minimised, is told through the desktop's notifications. One of
    // Orvel's own windows in front (a file dialog) still counts as Orvel.
    QPointer<OrvelApp> self = this;
    _services->jobs()->isForeground = [self] {
        return self && QApplication::activeWindow() != nullptr && !self->window()->isMinimized();
    };
    // A file handed in is edited in a private copy, kept while its document is open.
    IncomingViewService* handedIn = _services->incomingView();
    connect(&openDocuments(), &OpenDocuments::changed, this,
            [handedIn] { handedIn->forgetClosed(openDocuments().files()); });
    // The done sheet, the task list and the library views reach the file
    // actions, the tools and the viewer through these.
    wireFileActions(scope);

    _frame = new KeyboardDismisser(new UpdateGate(
        new LegalGate(new DesktopShell(_workspace.get(), new WorkspaceFrame(_workspace.get(), _workspace->deck())))));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_frame);
    new NoticeHost(this);

    // Picker failures show above the current route. The photo source is
    // asked with the photo source sheet over the navigator, and is files
    // while there is none yet (the desktop picker never asks).
    QPointer<Navigator> navigator = _navigator;
    _picker->onError = [navigator](std::exception_ptr error) -> QCoro::Task<void> {
        if (!navigator) {
            return []() -> QCoro::Task<void> { co_return; }();
        }
        return showErrorDialog(navigator.data(), error);
    };
    _picker->askPhotoSource = [navigator]() -> QCoro::Task<std::optional<PhotoSource>> {
        if (!navigator) {
            return []() -> QCoro::Task<std::optional<PhotoSource>> { co_return PhotoSource::files; }();
        }
        return showPhotoSourceSheet(QPointer<QWidget>(navigator.data()));
    };

    connect(_services->theme(), &ThemeController::changed, this, &OrvelApp::rebuild);
    connect(_services->locale(), &LocaleController::changed, this, &OrvelApp::rebuild);
    rebuild();
}

void OrvelApp::rebuild()
{
    // Theme: the mode picks one of the two kept desktop themes.
    const ThemeMode mode = _services->theme()->mode();
    const Brightness brightness = mode == ThemeMode::dark    ? Brightness::dark
                                  : mode == ThemeMode::light ? Brightness::light
                                                             : systemBrightness();
    const OrvelTheme& theme = brightness == Brightness::dark ? desktopDark() : desktopLight();
    _themeScope->setTheme(theme, isVisible());

    // Language: the chosen one, else the device's preferred languages.
    const std::optional<Locale>& chosen = _services->locale()->locale();
    const QList<Locale> preferred = chosen ? QList<Locale>{*chosen} : devicePreferredLocales();
    const Locale resolved = resolveAppLocale(preferred, AppLocalizations::appLocales());
    const bool switched = _catalogue && !(resolved == _shownLocale);
    if (!_catalogue || !(resolved == _shownLocale)) {
        // The delegate's task is complete when returned, so this does not wait
        // and the new texts show in this same rebuild.
        _catalogue = QCoro::waitFor(AppLocalizations::delegate().load(resolved));
        _shownLocale = resolved;
        _toolkitTexts.use(resolved);
    }
    applyLocaleToWindow();
    if (switched) {
        // Widgets that keep texts read them again, from the catalogue just set.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window(), &change);
    }
    emit rebuilt();
}

void OrvelApp::applyLocaleToWindow()
{
    if (!_catalogue) {
        return;
    }
    QWidget* top = window();
    top->setWindowTitle(title);
    setWindowCatalogue(top, _catalogue);
    // The route frame keeps the current catalogue equal to the one on screen.
    trackAppLocale(_catalogue);
    const Qt::LayoutDirection direction = localeIsRightToLeft(_shownLocale) ? Qt::RightToLeft : Qt::LeftToRight;
    if (QApplication::layoutDirection() != direction) {
        QApplication::setLayoutDirection(direction);
    }
    top->update();
    for (QWidget* w : findChildren<QWidget*>()) {
        w->update();
    }
}

} // namespace orvel
