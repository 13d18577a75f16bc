#pragma once
// The whole application window on services rooted in a temporary folder
// (the services are built in SetUp, the window by showApp, so a test can
// prepare the services first), and helpers to reach the shell.
#include "core/current_l10n.h"
#include "core/plugin_registry.h"
#include "orvel_app.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/shell/desktop_shell.h"
#include "services/jobs/job_manager.h"
#include "services/library/storage_service.h"
#include "ui/app_assets.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/navigation/navigator.h"
#include "ui/workspace/open_documents.h"

#include "app/window_gates.h"
#include "app/window_settle.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvel::testing {

class ShellAppTest : public TempDirTest {
protected:
    void SetUp() override
    {
        loadAppFonts();
        for (const QString& file : openDocuments().files()) {
            openDocuments().remove(file);
        }
        desktopCurrentFile().set(std::nullopt);
        AppServicesOptions o;
        o.preferencesFolder = path(QStringLiteral("private"));
        o.folders = StorageFolders::under(tempDir.path());
        o.backendUrl = QStringLiteral("https://backend.test");
        o.plugins = &plugins;
        o.cloudProviders = cloudProviders;
        passTheGates(o);
        services = std::make_unique<AppServices>(o);
        runTask(services->initialize());
    }

    // Builds the window; a test may prepare the services before.
    void showApp()
    {
        app = new OrvelApp;
        scope = std::make_unique<AppScope>(services.get(), app);
        scope->resize(1100, 760);
        scope->show();
        scope->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(scope.get()));
        QApplication::processEvents();
    }

    void TearDown() override
    {
        scope.reset();
        qApp->setStyleSheet(QString());
        trackAppLocale(std::shared_ptr<const AppLocalizations>());
        runTask(services->jobs()->flushHistory());
        for (const QString& file : openDocuments().files()) {
            openDocuments().remove(file);
        }
        desktopCurrentFile().set(std::nullopt);
    }

    DesktopShell* shell() const { return app->findChild<DesktopShell*>(); }
    Navigator* navigator() const { return app->navigator(); }
    QString topName() const { return navigator()->top() ? navigator()->top()->name() : QString(); }
    DialogOverlay* overlay() const { return scope->findChild<DialogOverlay*>(); }
    QString dialogKind() const
    {
        return overlay() && overlay()->dialog() ? overlay()->dialog()->property("orvelDialogKind").toString() : QString();
    }
    static void spin(int ms) { waitUntil([] { return false; }, ms); }

    void keepScreenshot(QWidget* widget, const QString& name) const
    {
        const QImage image = widget->grab().toImage();
        EXPECT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
        }
    }

    // Filled by a test's fixture before SetUp builds the services.
    PluginRegistry plugins;
    // The cloud stores the services get; unset: the build's.
    std::function<QList<CloudProvider*>(CloudTokenStore*)> cloudProviders;
    std::unique_ptr<AppServices> services;
    OrvelApp* app = nullptr;
    std::unique_ptr<AppScope> scope;
};

} // namespace orvel::testing
