#pragma once
// Start-up of the application, in order: fonts and the decoded-image cache
// limit, the font licences, the platform check, the service graph, crash
// reporting, the persisted state (under its time limits), the start-up usage
// event, the root view, and after the first frame the background services,
// the posts of the usage events and the report of the last run's crash.
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace orvel {

class AppServices;
struct AppServicesOptions;

inline constexpr int decodedImageCacheBytes = 41943040; // 40 MiB

struct FontLicence {
    QString family;
    QString asset;
};
// The nine shipped families and their licence texts, in this order.
const QList<FontLicence>& fontLicences();
void registerFontLicenses();

// Registers the screen of every tool and destination the window shows.
void registerAppScreens();

// This desktop build runs where it was built for (Windows and Linux desktops).
bool isSupportedPlatform();
// The one page shown on an unsupported platform.
QWidget* unsupportedPlatformView();

struct StartupOptions {
    std::function<void(QWidget*)> setRootView;
    bool platformSupported = isSupportedPlatform();
    // Where the service graph keeps things; the platform's by default.
    std::function<AppServicesOptions()> servicesOptions;
    // Takes the graph once built (tests), to delete when it likes; without
    // it the graph lives as long as the process.
    std::function<void(std::unique_ptr<AppServices>)> onServices;
    // Crashes of the process are written down for the next start (the
    // program; tests leave their signals to the test runner).
    bool catchCrashes = false;
    // Told when the start cannot go on (the host stops taking later starts).
    std::function<void()> startFailed;
};

QCoro::Task<void> startApplication(StartupOptions options);

} // namespace orvel
