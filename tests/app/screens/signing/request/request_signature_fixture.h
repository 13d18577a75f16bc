#pragma once
// The whole window over services in a temporary folder whose backend is the
// local HTTPS stand-in with its signing endpoints and two accounts (Ada
// sends, Bob is on her requests), the session in this binary's private
// keyring, the signature screens registered and a file selector that answers
// what the test chose; helpers to open the request screen, type, click and
// keep screenshots.
#include "app/window_gates.h"
#include "app_scope.h"
#include "app_services.h"
#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/locale_controller.h"
#include "core/plugin_registry.h"
#include "core/theme_controller.h"
#include "models/tool_id.h"
#include "orvel_app.h"
#include "screens/signatures/signature_screens.h"
#include "screens/signing/request_signature_screen.h"
#include "services/account/auth_service.h"
#include "services/account/secure_session_store.h"
#include "services/jobs/job_manager.h"
#include "services/platform/plugins/file_selector_plugin.h"
#include "services/platform/share_service.h"
#include "services/signing/sign_request_service.h"
#include "support/account/private_keyring.h"
#include "support/account/test_account_backend.h"
#include "support/numbered_pdf.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "ui/app_assets.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/notice_host.h"
#include "ui/flow/tool_launcher.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace orvel::testing {

inline const QString requestPassword = QStringLiteral("correct horse battery");
inline const QString senderEmail = QStringLiteral("ada@example.test");
inline const QString signerEmail = QStringLiteral("bob@example.test");

class RequestSelector : public QObject, public FileSelectorPlugin {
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

class RequestWindowTest : public TempDirTest {
protected:
    void SetUp() override
    {
        if (!PrivateKeyring::mode().isEmpty()) {
            GTEST_SKIP() << "runs with the unlocked keyring only";
        }
        loadAppFonts();
        backend = std::make_unique<TestAccountBackend>();
        backend->addAccount(senderEmail, requestPassword, QStringLiteral("Ada Lovelace"), true);
        backend->addAccount(signerEmail, requestPassword, QStringLiteral("Bob Builder"), true);
        plugins.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector);
        registerSignatureScreens();
        AppServicesOptions o;
        o.preferencesFolder = path(QStringLiteral("private"));
        o.folders = StorageFolders::under(tempDir.path());
        o.backendUrl = backend->baseUrl();
        o.plugins = &plugins;
        passTheGates(o);
        services = std::make_unique<AppServices>(o);
        runTask(services->initialize());
        // No mail program on the test machine unless a test sets one up.
        services->share()->emailProgram = path(QStringLiteral("no-such/xdg-email"));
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
    }

    void showApp()
    {
        app = new OrvelApp;
        scope = std::make_unique<AppScope>(services.get(), app);
        scope->resize(1000, 900);
        scope->show();
        scope->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(scope.get()));
        QApplication::processEvents();
    }

    void signIn()
    {
        runTask(services->auth()->signIn(senderEmail, requestPassword));
    }

    QString pdfOf(int pages, const QString& name = QStringLiteral("Contract.pdf"))
    {
        const QString file = path(name);
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(numberedPdf(pages));
        out.close();
        return file;
    }

    // Opens the tool as the launcher does and waits for the placer (with a
    // file) to know its pages.
    RequestSignatureScreen* open(std::optional<QString> file)
    {
        unawaited(openTool(navigator(), ToolId::sendForSignature, file), QStringLiteral("test.openTool"));
        if (!waitUntil([&] { return top<RequestSignatureScreen>() != nullptr; }, 3000)) {
            return nullptr;
        }
        RequestSignatureScreen* screen = top<RequestSignatureScreen>();
        if (file) {
            waitUntil([&] { return screen->placer() && screen->placer()->inspected(); }, 5000);
        }
        spin(50);
        return screen;
    }

    Navigator* navigator() const { return app->navigator(); }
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
        if (!waitUntil([&] { return named(name) != nullptr; }, 3000)) {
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
    // Arms the kind's chip and taps the page at (fx, fy), fractions of it.
    void drop(RequestSignatureScreen* screen, SignFieldKind kind, double fx, double fy)
    {
        ASSERT_TRUE(clickNamed(QStringLiteral("signPlacerChip-") + toString(kind)));
        QWidget* page = screen->placer()->pageView();
        // A null point would mean the centre to QTest.
        const QPoint at(std::max(1, int(fx * (page->width() - 1))), std::max(1, int(fy * (page->height() - 1))));
        QTest::mouseClick(page, Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    QString snackText() const
    {
        QFrame* notice = NoticeHost::of(app)->current();
        auto* label = notice ? notice->findChild<QLabel*>(QStringLiteral("orvelSnackText")) : nullptr;
        return label ? label->text() : QString();
    }
    QString dialogKind() const
    {
        auto* overlay = scope->findChild<DialogOverlay*>();
        return overlay && overlay->dialog() ? overlay->dialog()->property("orvelDialogKind").toString() : QString();
    }
    QString dialogText() const
    {
        auto* overlay = scope->findChild<DialogOverlay*>();
        auto* content = overlay && overlay->dialog()
                            ? overlay->dialog()->findChild<QLabel*>(QStringLiteral("orvelDialogContent"))
                            : nullptr;
        return content ? content->text() : QString();
    }
    int sendsSeen() const
    {
        int count = 0;
        for (const HttpRequest& request : backend->requests) {
            count += request.method == "POST" && request.path == QLatin1String("/sign-requests");
        }
        return count;
    }
    void lookLike(ThemeMode mode, const char* language)
    {
        runTask(services->theme()->setMode(mode));
        runTask(services->locale()->setLocale(localeFromTag(QString::fromLatin1(language))));
        spin(260);
    }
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

    RequestSelector selector;
    PluginRegistry plugins;
    std::unique_ptr<TestAccountBackend> backend;
    std::unique_ptr<AppServices> services;
    OrvelApp* app = nullptr;
    std::unique_ptr<AppScope> scope;
};

} // namespace orvel::testing
