#pragma once
// The root view. It dresses the window in the light or dark desktop theme as
// the theme mode says, shows the chosen language (or the device's), and
// holds the route frame around the navigator:
//   KeyboardDismisser > UpdateGate > LegalGate > DesktopShell > WorkspaceFrame > navigator
// whose first page is the home chain:
//   JobEvents > PushMessages > IncomingShares > OnboardingGate > ShellScreen.
// Theme and language changes apply at once (theme changes animate over 200 ms).
// It must be placed under an AppScope, whose services it reads once.
#include "l10n/locale.h"
#include "l10n/toolkit_translations.h"
#include "ui/theme/orvel_theme.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace orvel {

class AppLocalizations;
class AppServices;
class KeyboardDismisser;
class KeyboardRouteObserver;
class Navigator;
class PickerService;
class ThemeScope;
class WorkspaceController;

class OrvelApp : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Orvel");

    explicit OrvelApp(QWidget* parent = nullptr);
    ~OrvelApp() override;

    // Built once each on first use, kept for the life of the process.
    static const OrvelTheme& desktopLight();
    static const OrvelTheme& desktopDark();

    ThemeScope* themeScope() const { return _themeScope; }
    WorkspaceController* workspace() const { return _workspace.get(); }
    // The navigator on screen: the home one, or the shown tab's.
    Navigator* navigator() const;
    // The home navigator: the home chain and the destinations.
    Navigator* homeNavigator() const { return _navigator; }
    // The locale on screen and its catalogue.
    const Locale& shownLocale() const { return _shownLocale; }
    std::shared_ptr<const AppLocalizations> catalogue() const { return _catalogue; }

    // The brightness "system" stands for: the platform palette's, read
    // before the application's own palette replaced it.
    static Brightness systemBrightness();

signals:
    // After every rebuild for a theme or language change.
    void rebuilt();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void initialize();
    void rebuild();
    void applyLocaleToWindow();

    bool _initialized = false;
    AppServices* _services = nullptr;
    PickerService* _picker = nullptr;
    ThemeScope* _themeScope = nullptr;
    std::unique_ptr<WorkspaceController> _workspace;
    std::unique_ptr<KeyboardRouteObserver> _keyboardRoutes;
    KeyboardDismisser* _frame = nullptr;
    Navigator* _navigator = nullptr;
    Locale _shownLocale;
    ToolkitTranslations _toolkitTexts;
    std::shared_ptr<const AppLocalizations> _catalogue;
};

} // namespace orvel
