#pragma once
// Two computers against one local HTTPS backend. This one shows the whole
// window over services in a temporary folder and is signed in as whoever the
// test chooses; the other one (services only, a library and a session of its
// own) is the person on the other side of a request. Sessions live in the
// private keyring of this binary.
#include "app/screens/shell/shell_fixture.h"

#include "core/async_tasks.h"
#include "core/locale_controller.h"
#include "core/preference_store.h"
#include "core/theme_controller.h"
#include "screens/shared/shared_screen.h"
#include "screens/signing/journey_screen.h"
#include "services/account/auth_service.h"
#include "services/platform/plugins/file_selector_plugin.h"
#include "services/library/shared_documents_service.h"
#include "services/signing/inbox_service.h"
#include "services/signing/notifications_service.h"
#include "services/signing/sign_request_service.h"
#include "ui/dialogs/notice_host.h"
#include "ui/navigation/route.h"

#include "support/account/private_keyring.h"
#include "support/account/test_account_backend.h"
#include "support/catalogue_in.h"
#include "support/numbered_pdf.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace orvel::testing {

inline const QString sharedPassword = QStringLiteral("correct horse battery");
inline const QString adaEmail = QStringLiteral("ada@example.test");
inline const QString benEmail = QStringLiteral("ben@example.test");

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

// The services of the computer on the other side.
struct OtherComputer {
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<SharedDocumentsService> shared;
    std::unique_ptr<SignRequestService> requests;
    std::unique_ptr<InboxService> inbox;
    QString keyringService;
};

class SharedAppTest : public ShellAppTest {
protected:
    void SetUp() override
    {
        if (!PrivateKeyring::mode().isEmpty()) {
            GTEST_SKIP() << "runs with the unlocked keyring only";
        }
        backend = std::make_unique<TestAccountBackend>();
        backend->addAccount(adaEmail, sharedPassword, QStringLiteral("Ada Lovelace"), true);
        backend->addAccount(benEmail, sharedPassword, QStringLiteral("Ben Okafor"), true);
        plugins.registerPlugin(QString::fromLatin1(FileSelectorPlugin::channel), &selector);
        loadAppFonts();
        for (const QString& file : openDocuments().files()) {
            openDocuments().remove(file);
        }
        desktopCurrentFile().set(std::nullopt);
        AppServicesOptions o;
        o.preferencesFolder = path(QStringLiteral("private"));
        o.folders = StorageFolders::under(path(QStringLiteral("window")));
        o.backendUrl = backend->baseUrl();
        o.plugins = &plugins;
        passTheGates(o);
        services = std::make_unique<AppServices>(o);
        runTask(services->initialize());
        other = makeOther();
    }

    void TearDown() override
    {
        if (!services) {
            return;
        }
        if (scope) {
            while (navigator()->depth() > 1) {
                navigator()->pop();
            }
            spin(30);
        }
        ShellAppTest::TearDown();
        runTask(SecureSessionStore().clear());
        runTask(other.prefs->flush());
        runTask(SecureSessionStore(SecureStore(other.keyringService)).clear());
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    OtherComputer makeOther()
    {
        OtherComputer computer;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        computer.keyringService = QStringLiteral("OrvelSharedScreenTests-%1").arg(QString::fromLatin1(info->name()));
        const QString root = path(QStringLiteral("other"));
        QDir().mkpath(root);
        computer.prefs = std::make_unique<PreferenceStore>(QDir(root).filePath(QStringLiteral("prefs")));
        computer.storage = std::make_unique<StorageService>(StorageFolders::under(root), computer.prefs.get());
        runTask(computer.storage->initialize());
        computer.auth = std::make_unique<AuthService>(backend->baseUrl(),
                                                      SecureSessionStore(SecureStore(computer.keyringService)));
        computer.shared = std::make_unique<SharedDocumentsService>(computer.storage.get(), computer.prefs.get());
        AuthService* auth = computer.auth.get();
        computer.shared->currentUser = [auth] { return auth->userId(); };
        computer.requests = std::make_unique<SignRequestService>(auth, computer.storage.get(), computer.shared.get(),
                                                                 computer.prefs.get());
        computer.inbox = std::make_unique<InboxService>(auth, computer.storage.get(), computer.shared.get());
        return computer;
    }

    void signInHere(const QString& email) { runTask(services->auth()->signIn(email, sharedPassword)); }
    void signInThere(const QString& email) { runTask(other.auth->signIn(email, sharedPassword)); }

    // A real two-page PDF; its pages say "p1" and "p2".
    QString pdfFile(const QString& name)
    {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(numberedPdf(2));
        return file;
    }
    QString signaturePng()
    {
        QImage image(40, 16, QImage::Format_ARGB32);
        image.fill(Qt::black);
        const QString file = path(QStringLiteral("signature.png"));
        EXPECT_TRUE(image.save(file, "PNG"));
        return file;
    }
    static SignRecipient person(const QString& email, const QString& name = {})
    {
        SignRecipient recipient;
        recipient.email = email;
        if (!name.isEmpty()) {
            recipient.name = name;
        }
        return recipient;
    }
    // A request with one signature box per person, sent through requests.
    SignRequest send(SignRequestService* requests, QList<SignRecipient> people, const QString& name = QStringLiteral("Lease.pdf"),
                     bool share = false)
    {
        QList<SignField> fields;
        for (int i = 0; i < people.size(); ++i) {
            SignField box;
            box.recipient = i;
            box.x = 0.1;
            box.y = 0.7;
            box.w = 0.3;
            box.h = 0.08;
            fields.append(box);
        }
        return runTask(requests->create(pdfFile(name), fields, SignRequestService::newIdempotencyKey(),
                                        QStringLiteral("Please sign"), false, people, share));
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
    QDialog* dialogOf(const char* kind) const
    {
        DialogOverlay* shown = overlay();
        return shown && shown->dialog() && shown->dialog()->property("orvelDialogKind").toString() == QLatin1String(kind)
                   ? shown->dialog()
                   : nullptr;
    }
    // Clicks the button of the open dialog whose text is label.
    bool answerDialog(const QString& label)
    {
        if (!waitUntil([&] { return overlay() && overlay()->dialog(); }, 5000)) {
            ADD_FAILURE() << "no dialog";
            return false;
        }
        for (QAbstractButton* b : overlay()->dialog()->findChildren<QAbstractButton*>()) {
            if (b->text() == label && b->isVisible()) {
                QTest::mouseClick(b, Qt::LeftButton);
                QApplication::processEvents();
                return true;
            }
        }
        ADD_FAILURE() << "no button " << label.toStdString();
        return false;
    }
    QString snackText() const
    {
        QFrame* notice = NoticeHost::of(app)->current();
        auto* label = notice ? notice->findChild<QLabel*>(QStringLiteral("orvelSnackText")) : nullptr;
        return label ? label->text() : QString();
    }

    // The shared screen pushed as the push-message handler does, once loaded.
    SharedScreen* openShared()
    {
        unawaited(SharedScreen::open(app), QStringLiteral("test open shared"));
        EXPECT_TRUE(waitUntil([&] { return top<SharedScreen>() != nullptr; }, 5000));
        SharedScreen* screen = top<SharedScreen>();
        if (screen) {
            EXPECT_TRUE(waitUntil([&] { return screen->loadsDone() > 0 && !screen->loadRunning(); }, 10000));
        }
        return screen;
    }
    bool reloaded(SharedScreen* screen)
    {
        const int before = screen->loadsDone();
        return waitUntil([&] { return screen->loadsDone() > before && !screen->loadRunning(); }, 10000);
    }

    void lookLike(ThemeMode mode, const char* language)
    {
        runTask(services->theme()->setMode(mode));
        runTask(services->locale()->setLocale(localeFromTag(QString::fromLatin1(language))));
        QTest::qWait(300);
    }
    void keep(const QString& name) const
    {
        QApplication::processEvents();
        keepScreenshot(scope.get(), name);
    }

    ChosenFiles selector;
    std::unique_ptr<TestAccountBackend> backend;
    OtherComputer other;
};

} // namespace orvel::testing
