#pragma once
// The whole window over services in a temporary folder whose backend is the
// local HTTPS stand-in with its signing endpoints and two accounts (Ada's
// and the one the test names), the session in this binary's private keyring
// and a file selector that answers what the test chose; helpers to sign in,
// make PDFs, find and click what is shown, read notices and dialogs and keep
// screenshots.
#include "app/window_gates.h"
#include "app_scope.h"
#include "app_services.h"
#include "core/current_l10n.h"
#include "core/locale_controller.h"
#include "core/plugin_registry.h"
#include "core/theme_controller.h"
#include "orvel_app.h"
#include "services/account/auth_service.h"
#include "services/account/secure_session_store.h"
#include "services/jobs/job_manager.h"
#include "services/platform/plugins/file_selector_plugin.h"
#include "services/signing/sign_request_service.h"
#include "support/account/private_keyring.h"
#include "support/account/test_account_backend.h"
#include "support/numbered_pdf.h"
#include "support/run_task.h"
#include "support/signing_computer.h"
#include "support/temp_dir.h"
#include "ui/app_assets.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/notice_host.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/workspace/open_documents.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSize>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace orvel::testing {

// A file selector that answers what the test chose.
class ChosenFiles : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    QStringList answer;
    void openFiles(QStringList, bool, std::function<void(QStringList)> done) override
    {
        QTimer::singleShot(0, this, [this, done] { done(answer); });
    }
    void saveFile(QString, QString, std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
};

class SigningScreenTest : public TempDirTest {
protected:
    // other: the second account beside Ada's; windowSize: what showApp
    // makes; storage: the folder below the temporary one the services keep
    // the library in (the temporary folder itself when empty).
    SigningScreenTest(QString otherEmail, QString otherName, QSize windowSize, QString storage = {})
        : _otherEmail(std::move(otherEmail)), _otherName(std::move(otherName)), _windowSize(windowSize),
          _storage(std::move(storage))
    {
    }

    void SetUp() override
    {
        if (!PrivateKeyring::mode().isEmpty()) {
            GTEST_SKIP() << "runs with the unlocked keyring only";
        }
        loadAppFonts();
        forgetOpenDocuments();
        backend = std::make_unique<TestAccountBackend>();
        backend->addAccount(adaEmail, signingPassword, QStringLiteral("Ada Lovelace"), true);
        backend->addAccount(_otherEmail, signingPassword, _otherName, true);
        plugins.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector);
        AppServicesOptions o;
        o.preferencesFolder = path(QStringLiteral("private"));
        o.folders = StorageFolders::under(_storage.isEmpty() ? tempDir.path() : path(_storage));
        o.backendUrl = backend->baseUrl();
        o.plugins = &plugins;
        passTheGates(o);
        services = std::make_unique<AppServices>(o);
        runTask(services->initialize());
    }

    void TearDown() override
    {
        if (!services) {
            return;
        }
        if (app) {
            while (navigator()->depth() > 1) {
                navigator()->pop();
            }
            spin(30);
        }
        scope.reset();
        runTask(services->jobs()->flushHistory());
        services.reset();
        runTask(SecureSessionStore().clear());
        qApp->setStyleSheet(QString());
        trackAppLocale(std::shared_ptr<const AppLocalizations>());
        QApplication::setLayoutDirection(Qt::LeftToRight);
        forgetOpenDocuments();
    }

    void showApp()
    {
        app = new OrvelApp;
        scope = std::make_unique<AppScope>(services.get(), app);
        scope->resize(_windowSize);
        scope->show();
        scope->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(scope.get()));
        QApplication::processEvents();
    }

    // Signs in as email, signing out whoever was signed in first.
    void signInAs(const QString& email)
    {
        if (services->auth()->user()) {
            runTask(services->auth()->signOut());
        }
        runTask(services->auth()->signIn(email, signingPassword));
    }

    // A real PDF in the temporary folder; its pages say "p1", "p2" and so on.
    QString pdfOf(int pages, const QString& name = QStringLiteral("Contract.pdf"))
    {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(numberedPdf(pages));
        return file;
    }

    Navigator* navigator() const { return app->navigator(); }
    QString topName() const { return navigator()->top() ? navigator()->top()->name() : QString(); }
    DialogOverlay* overlay() const { return scope->findChild<DialogOverlay*>(); }
    QString dialogKind() const
    {
        return overlay() && overlay()->dialog() ? overlay()->dialog()->property("orvelDialogKind").toString() : QString();
    }
    QDialog* dialogOf(const char* kind) const
    {
        return dialogKind() == QLatin1String(kind) ? overlay()->dialog() : nullptr;
    }
    template <typename T>
    T* top() const
    {
        Route* route = navigator()->top();
        return route ? qobject_cast<T*>(route->content()) : nullptr;
    }
    template <typename T = QWidget>
    T* named(const QString& name) const
    {
        for (T* found : scope->findChildren<T*>(name)) {
            if (found->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }
    bool clickNamed(const QString& name)
    {
        if (!waitUntil([&] { return named(name) != nullptr; }, 5000)) {
            ADD_FAILURE() << "no visible " << name.toStdString();
            return false;
        }
        QWidget* target = named(name);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        QApplication::processEvents();
        return true;
    }
    static void type(QLineEdit* edit, const QString& text)
    {
        ASSERT_TRUE(edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    QString snackText() const
    {
        QFrame* notice = NoticeHost::of(app)->current();
        auto* label = notice ? notice->findChild<QLabel*>(QStringLiteral("orvelSnackText")) : nullptr;
        return label ? label->text() : QString();
    }

    void lookLike(ThemeMode mode, const char* language)
    {
        runTask(services->theme()->setMode(mode));
        runTask(services->locale()->setLocale(localeFromTag(QString::fromLatin1(language))));
        spin(300);
    }
    // Saves the window as name.png in the folder ORVEL_SCREENSHOT_DIR names.
    void keep(const QString& name) const
    {
        QApplication::processEvents();
        const QImage image = scope->grab().toImage();
        EXPECT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
        }
    }
    static void spin(int ms) { waitUntil([] { return false; }, ms); }

    ChosenFiles selector;
    PluginRegistry plugins;
    std::unique_ptr<TestAccountBackend> backend;
    std::unique_ptr<AppServices> services;
    OrvelApp* app = nullptr;
    std::unique_ptr<AppScope> scope;

private:
    static void forgetOpenDocuments()
    {
        for (const QString& file : openDocuments().files()) {
            openDocuments().remove(file);
        }
        desktopCurrentFile().set(std::nullopt);
    }

    QString _otherEmail;
    QString _otherName;
    QSize _windowSize;
    QString _storage;
};

} // namespace orvel::testing
