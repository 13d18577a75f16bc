#pragma once
// The whole application window on services rooted in a temporary folder, for
// the window tests: the services are built in SetUp (so a test can prepare
// them first), the window and its scope by showWindow. Theme and language
// switch as a user switches them, waiting for what the switch leaves pending,
// and a screenshot is kept only once it shows something (see keepScreenshot).
#include "core/current_l10n.h"
#include "core/locale_controller.h"
#include "core/plugin_registry.h"
#include "core/preference_store.h"
#include "core/theme_controller.h"
#include "orvel_app.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/jobs/job_manager.h"
#include "services/library/storage_service.h"
#include "ui/app_assets.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/notice_host.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/workspace/open_documents.h"

#include "app/window_gates.h"
#include "app/window_settle.h"
#include "support/offline_addresses.h"
#include "support/painted_text.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace orvel::testing {

// How many distinct colours image holds, counted up to limit: a grab taken
// before anything was drawn holds one (the bare background).
inline int colourCount(const QImage& image, int limit = 16)
{
    QList<QRgb> seen;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); y += 3) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 3) {
            if (!seen.contains(line[x])) {
                seen.append(line[x]);
                if (seen.size() >= limit) {
                    return limit;
                }
            }
        }
    }
    return int(seen.size());
}

// The mean lightness (0-255) of image, or of its part rect.
inline int meanLightness(const QImage& image, QRect rect = {})
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    rect = rect.isNull() ? rgb.rect() : rect.intersected(rgb.rect());
    qint64 sum = 0;
    qint64 count = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2) {
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            sum += QColor(rgb.pixel(x, y)).lightness();
            ++count;
        }
    }
    return count ? int(sum / count) : 0;
}

// Whether widget paints a line holding text (see painted_text.h).
inline bool paintsText(QWidget* widget, const QString& text)
{
    const QStringList lines = paintedLines(widget);
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
}

class WindowTest : public TempDirTest {
protected:
    void SetUp() override
    {
        loadAppFonts();
        forgetOpenDocuments();
        startServices();
    }

    void TearDown() override
    {
        scope.reset();
        app = nullptr;
        qApp->setStyleSheet(QString());
        QApplication::setLayoutDirection(Qt::LeftToRight);
        trackAppLocale(std::shared_ptr<const AppLocalizations>());
        if (services) {
            settleServices();
        }
        forgetOpenDocuments();
    }

    // What the services are built from; a fixture may change a field.
    virtual AppServicesOptions servicesOptions()
    {
        AppServicesOptions o;
        o.preferencesFolder = path(QStringLiteral("private"));
        o.folders = StorageFolders::under(tempDir.path());
        o.backendUrl = backendUrl.value_or(closedBackendUrl());
        o.plugins = plugins;
        o.cloudProviders = cloudProviders;
        if (passGates) {
            passTheGates(o);
        }
        return o;
    }
    // What a fixture gives the services before they initialize.
    virtual void prepareServices() {}

    // Builds the services (again, on the same folders, as a new start would).
    void startServices()
    {
        scope.reset();
        app = nullptr;
        if (services) {
            settleServices();
            services.reset();
        }
        services = std::make_unique<AppServices>(servicesOptions());
        prepareServices();
        runTask(services->initialize());
    }

    // Lets what closing the window started run out while the services it
    // works on still exist. A screen may make its last changes one after the
    // other, each once the write before it is done (the tour marks itself
    // seen as it closes); one still queued when the services go would resume
    // in the next test, on a store that is gone. A flush resolves once the
    // writes are done, not once what waited for them has run, so the queue
    // is run after it, until a round changes nothing.
    void settleServices()
    {
        int changes = 1;
        const QMetaObject::Connection counting =
            QObject::connect(services->preferences(), &PreferenceStore::changed, [&changes] { ++changes; });
        for (int round = 0; changes > 0 && round < 8; ++round) {
            changes = 0;
            runTask(services->jobs()->flushHistory());
            runTask(services->preferences()->flush());
            settleWindow();
        }
        QObject::disconnect(counting);
    }

    // Builds and shows the window on the services.
    void showWindow()
    {
        app = new OrvelApp;
        scope = std::make_unique<AppScope>(services.get(), app);
        scope->resize(windowSize);
        scope->show();
        QApplication::processEvents();
    }

    // Closes every route above the first, and lets their leaving run out.
    void closeRoutes()
    {
        if (!app) {
            return;
        }
        while (navigator()->depth() > 1) {
            navigator()->pop();
        }
        settleWindow();
    }

    Navigator* navigator() const { return app->navigator(); }
    QString topName() const { return navigator()->top() ? navigator()->top()->name() : QString(); }
    DialogOverlay* overlay() const { return scope->findChild<DialogOverlay*>(); }
    QString dialogKind() const
    {
        return overlay() && overlay()->dialog() ? overlay()->dialog()->property("orvelDialogKind").toString()
                                                : QString();
    }
    QString snackText() const
    {
        QFrame* notice = NoticeHost::of(app)->current();
        auto* label = notice ? notice->findChild<QLabel*>(QStringLiteral("orvelSnackText")) : nullptr;
        return label ? label->text() : QString();
    }
    QPushButton* snackAction() const
    {
        QFrame* notice = NoticeHost::of(app)->current();
        return notice ? notice->findChild<QPushButton*>(QStringLiteral("orvelSnackAction")) : nullptr;
    }

    // The theme as the user picks it, once the window shows it.
    void setTheme(ThemeMode mode)
    {
        runTask(services->theme()->setMode(mode));
        EXPECT_TRUE(waitForTheme(app));
    }
    void setTheme(bool dark) { setTheme(dark ? ThemeMode::dark : ThemeMode::light); }
    // The language as the user picks it (a tag such as "ar"), once the window is rebuilt.
    void setLanguage(const QString& tag)
    {
        runTask(services->locale()->setLocale(localeFromTag(tag)));
        settleWindow();
    }

    // Grabs widget, checks that the picture shows more than a bare
    // background, and keeps it in ORVEL_SCREENSHOT_DIR as name.png. Gives the
    // picture for the test's own checks.
    QImage keepScreenshot(QWidget* widget, const QString& name) const
    {
        settleWindow();
        const QImage image = widget->grab().toImage();
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_GT(colourCount(image), 2) << name.toStdString() << " shows a bare background";
        const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
        }
        return image;
    }

    // Checks that a picture of a screen made mostly of the window's own
    // surfaces is drawn in the theme chosen: light on the whole, or dark.
    void expectThemed(const QImage& image, const QString& name) const
    {
        const ThemeMode mode = services->theme()->mode();
        if (mode == ThemeMode::dark) {
            EXPECT_LT(meanLightness(image), 128) << name.toStdString() << " is not drawn dark";
        } else if (mode == ThemeMode::light) {
            EXPECT_GT(meanLightness(image), 128) << name.toStdString() << " is not drawn light";
        }
    }

    // Keeps the window in light and dark as name_light.png and name_dark.png,
    // and checks that the dark one is the darker picture and that the screen
    // on top paints its first line of text in both; back to light then.
    void renderShots(const QString& name)
    {
        NoticeHost::of(app)->hideCurrent();
        setTheme(ThemeMode::light);
        const QImage light = keepScreenshot(scope.get(), name + QStringLiteral("_light"));
        const QStringList lightTexts = topTexts();
        setTheme(ThemeMode::dark);
        const QImage dark = keepScreenshot(scope.get(), name + QStringLiteral("_dark"));
        EXPECT_LT(meanLightness(dark), meanLightness(light)) << name.toStdString();
        const QStringList darkTexts = topTexts();
        EXPECT_EQ(darkTexts.isEmpty(), lightTexts.isEmpty()) << name.toStdString();
        EXPECT_EQ(darkTexts.value(0), lightTexts.value(0)) << name.toStdString();
        setTheme(ThemeMode::light);
    }
    // The lines of text the screen on top paints.
    QStringList topTexts() const
    {
        Route* route = navigator()->top();
        return route && route->content() ? paintedLines(route->content()) : QStringList();
    }

    // What a switch or a click left queued (window_settle.h), for the tests
    // outside this namespace.
    static void settleWindow() { orvel::testing::settleWindow(); }

    static void forgetOpenDocuments()
    {
        for (const QString& file : openDocuments().files()) {
            openDocuments().remove(file);
        }
        desktopCurrentFile().set(std::nullopt);
    }

    // The native plugins the services get; set before SetUp.
    PluginRegistry* plugins = nullptr;
    // The backend the services talk to (a local test backend); set before SetUp.
    std::optional<QString> backendUrl;
    // The cloud stores offered instead of the build's; set before SetUp.
    std::function<QList<CloudProvider*>(CloudTokenStore*)> cloudProviders;
    QSize windowSize{1100, 760};
    // Whether the window starts past the legal card and the tour (window_gates.h).
    bool passGates = true;
    std::unique_ptr<AppServices> services;
    OrvelApp* app = nullptr;
    std::unique_ptr<AppScope> scope;
};

} // namespace orvel::testing
