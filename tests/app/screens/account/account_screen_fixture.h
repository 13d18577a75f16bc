#pragma once
// The whole window over services in a temporary folder whose backend is a
// local HTTPS stand-in and whose session lives in this binary's private
// keyring (see account_kit_test.cpp), with helpers to type, click and keep
// screenshots of the account pages.
#include "app/window_gates.h"
#include "app/window_input.h"
#include "app/window_settle.h"
#include "core/current_l10n.h"
#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "orvel_app.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/account/auth_service.h"
#include "services/jobs/job_manager.h"
#include "support/account/private_keyring.h"
#include "support/account/test_account_backend.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "ui/app_assets.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/notice_host.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvel::testing {

inline const QString accountPassword = QStringLiteral("correct horse battery");

class AccountAppTest : public TempDirTest {
protected:
    void SetUp() override
    {
        if (!PrivateKeyring::mode().isEmpty()) {
            GTEST_SKIP() << "runs with the unlocked keyring only";
        }
        loadAppFonts();
        backend = std::make_unique<TestAccountBackend>();
        backend->addAccount(QStringLiteral("ada@example.test"), accountPassword, QStringLiteral("Ada Lovelace"), true);
        start();
    }

    void TearDown() override
    {
        if (!services) {
            return;
        }
        stop();
        runTask(SecureSessionStore().clear());
        qApp->setStyleSheet(QString());
        trackAppLocale(std::shared_ptr<const AppLocalizations>());
    }

    // The application starting (again): services, the saved session, the window.
    void start()
    {
        AppServicesOptions o;
        o.preferencesFolder = path(QStringLiteral("private"));
        o.folders = StorageFolders::under(tempDir.path());
        o.backendUrl = backend->baseUrl();
        passTheGates(o);
        services = std::make_unique<AppServices>(o);
        runTask(services->initialize());
        app = new OrvelApp;
        scope = std::make_unique<AppScope>(services.get(), app);
        scope->resize(900, 820);
        scope->show();
        QApplication::processEvents();
        // The background confirmation of a restored session.
        waitUntil([&] { return !auth()->statusStale() || !auth()->user(); }, 5000);
    }

    void stop()
    {
        while (navigator()->depth() > 1) {
            navigator()->pop();
        }
        spin(30);
        scope.reset();
        runTask(services->jobs()->flushHistory());
        services.reset();
    }

    AuthService* auth() const { return services->auth(); }
    Navigator* navigator() const { return app->navigator(); }
    QWidget* top() const { return navigator()->top() ? navigator()->top()->content() : nullptr; }
    template <typename T>
    T* shown() const
    {
        QWidget* page = top();
        if (auto* direct = qobject_cast<T*>(page)) {
            return direct;
        }
        return page ? page->findChild<T*>() : nullptr;
    }
    template <typename T>
    T* child(const QString& name) const
    {
        return top() ? top()->findChild<T*>(name) : nullptr;
    }
    QAbstractButton* button(const QString& name) const { return child<QAbstractButton>(name); }
    QAbstractButton* buttonLabelled(const QString& label) const
    {
        if (!top()) {
            return nullptr;
        }
        for (QAbstractButton* b : top()->findChildren<QAbstractButton*>()) {
            if (b->text() == label && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }
    void click(QAbstractButton* b)
    {
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void type(QLineEdit* edit, const QString& text) { typeInto(edit, text); }
    QString snackText() const { return snackTextIn(app); }
    void setTheme(bool dark)
    {
        runTask(services->theme()->setMode(dark ? ThemeMode::dark : ThemeMode::light));
        EXPECT_TRUE(waitForTheme(app));
    }
    void setArabic()
    {
        runTask(services->locale()->setLocale(Locale(QStringLiteral("ar"))));
        settleWindow();
    }
    void keep(const QString& name)
    {
        spin(120);
        // The cloud offer that follows a sign-in is not what these pictures show.
        if (auto* overlay = scope->findChild<DialogOverlay*>(); overlay && overlay->dialog()) {
            overlay->dialog()->reject();
            waitUntil([&] { return !scope->findChild<DialogOverlay*>(); }, 2000);
        }
        const QImage image = scope->grab().toImage();
        EXPECT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
        }
    }
    static void spin(int ms) { waitUntil([] { return false; }, ms); }

    std::unique_ptr<TestAccountBackend> backend;
    std::unique_ptr<AppServices> services;
    OrvelApp* app = nullptr;
    std::unique_ptr<AppScope> scope;
};

} // namespace orvel::testing
