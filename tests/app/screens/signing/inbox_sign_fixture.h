#pragma once
// The whole window over services in a temporary folder whose backend is the
// local HTTPS stand-in with its signing endpoints, two accounts (Ada sends,
// Bob signs) and the session in this binary's private keyring; helpers to
// send a request as Ada, to drive the signing screens as a user would and to
// keep screenshots.
#include "app/window_gates.h"
#include "app_scope.h"
#include "app_services.h"
#include "core/current_l10n.h"
#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "orvel_app.h"
#include "screens/signatures/signature_pad_screen.h"
#include "screens/signing/inbox_sign_screen.h"
#include "services/account/auth_service.h"
#include "services/account/secure_session_store.h"
#include "services/jobs/job_manager.h"
#include "services/pdf/pdf_service.h"
#include "services/signing/inbox_service.h"
#include "services/signing/sign_request_service.h"
#include "support/account/private_keyring.h"
#include "support/account/test_account_backend.h"
#include "support/numbered_pdf.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "ui/app_assets.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/notice_host.h"
#include "ui/kit/slide_to_confirm.h"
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
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace orvel::testing {

inline const QString signingPassword = QStringLiteral("correct horse battery");
inline const QString adaEmail = QStringLiteral("ada@example.test");
inline const QString bobEmail = QStringLiteral("bob@example.test");

class SigningWindowTest : public TempDirTest {
protected:
    void SetUp() override
    {
        if (!PrivateKeyring::mode().isEmpty()) {
            GTEST_SKIP() << "runs with the unlocked keyring only";
        }
        loadAppFonts();
        backend = std::make_unique<TestAccountBackend>();
        backend->addAccount(adaEmail, signingPassword, QStringLiteral("Ada Lovelace"), true);
        backend->addAccount(bobEmail, signingPassword, QStringLiteral("Bob Builder"), true);
        AppServicesOptions o;
        o.preferencesFolder = path(QStringLiteral("private"));
        o.folders = StorageFolders::under(tempDir.path());
        o.backendUrl = backend->baseUrl();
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
    }

    void showApp()
    {
        app = new OrvelApp;
        scope = std::make_unique<AppScope>(services.get(), app);
        scope->resize(1000, 860);
        scope->show();
        scope->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(scope.get()));
        QApplication::processEvents();
    }

    void signInAs(const QString& email)
    {
        if (services->auth()->user()) {
            runTask(services->auth()->signOut());
        }
        runTask(services->auth()->signIn(email, signingPassword));
    }

    // A two-page PDF in the temporary folder.
    QString contract(const QString& name = QStringLiteral("Contract.pdf"))
    {
        const QString file = path(name);
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(numberedPdf(2));
        out.close();
        return file;
    }

    // Ada sends the PDF to the people with the boxes; Bob is signed in
    // afterwards.
    SignRequest sendAsAda(const QString& pdf, QList<SignRecipient> people, QList<SignField> fields)
    {
        signInAs(adaEmail);
        SignRequestService* requests = services->signRequests();
        const SignRequest sent = runTask(requests->create(pdf, fields, SignRequestService::newIdempotencyKey(),
                                                          QStringLiteral("Please sign by Friday."), false, people, false));
        return sent;
    }
    static SignRecipient person(const QString& email, const QString& name)
    {
        SignRecipient recipient;
        recipient.email = email;
        recipient.name = name;
        return recipient;
    }
    static SignField box(int recipient, SignFieldKind kind, int page, QRectF rect, std::optional<QString> label = {},
                         bool required = true)
    {
        SignField field;
        field.recipient = recipient;
        field.kind = kind;
        field.page = page;
        field.x = rect.x();
        field.y = rect.y();
        field.w = rect.width();
        field.h = rect.height();
        field.label = label;
        field.required = required;
        return field;
    }

    InboxItem firstInboxItem()
    {
        const InboxPage page = runTask(services->inbox()->list());
        EXPECT_FALSE(page.items.isEmpty());
        return page.items.isEmpty() ? InboxItem{} : page.items.first();
    }

    Navigator* navigator() const { return app->navigator(); }
    QString topName() const { return navigator()->top() ? navigator()->top()->name() : QString(); }
    QString dialogKind() const
    {
        auto* shown = scope->findChild<DialogOverlay*>();
        return shown && shown->dialog() ? shown->dialog()->property("orvelDialogKind").toString() : QString();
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
    QString snackText() const
    {
        QFrame* notice = NoticeHost::of(app)->current();
        auto* label = notice ? notice->findChild<QLabel*>(QStringLiteral("orvelSnackText")) : nullptr;
        return label ? label->text() : QString();
    }
    QDialog* dialogOf(const char* kind) const
    {
        auto* shown = scope->findChild<DialogOverlay*>();
        return shown && shown->dialog() && shown->dialog()->property("orvelDialogKind").toString() == QLatin1String(kind)
                   ? shown->dialog()
                   : nullptr;
    }

    // Draws a zig-zag on the pad that is open and takes it; with a screen,
    // until the screen holds the new signature.
    bool drawSignature(InboxSignScreen* screen = nullptr)
    {
        const std::optional<QString> before = screen ? screen->signature() : std::nullopt;
        if (!waitUntil([&] { return top<SignaturePadScreen>() != nullptr; }, 3000)) {
            ADD_FAILURE() << "no signature pad";
            return false;
        }
        QWidget* canvas = named(QStringLiteral("signPadCanvas"));
        if (!canvas) {
            ADD_FAILURE() << "no pad canvas";
            return false;
        }
        const QSize size = canvas->size();
        const QPoint start(size.width() / 6, size.height() / 2);
        QTest::mousePress(canvas, Qt::LeftButton, {}, start);
        for (int i = 1; i <= 24; ++i) {
            const QPoint at(size.width() / 6 + i * size.width() / 36,
                            size.height() / 2 + ((i % 2) ? -1 : 1) * size.height() / 5);
            QMouseEvent move(QEvent::MouseMove, QPointF(at), canvas->mapToGlobal(QPointF(at)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &move);
        }
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(size.width() * 5 / 6, size.height() / 2));
        QApplication::processEvents();
        return clickNamed(QStringLiteral("signPadUseThis")) &&
               waitUntil([&] { return top<SignaturePadScreen>() == nullptr; }, 10000) &&
               (!screen || waitUntil([&] { return screen->signature() && screen->signature() != before; }, 3000));
    }

    // Drags the slide's knob to the end with the mouse and lets go.
    void slideToSign()
    {
        auto* slide = named<SlideToConfirm>(QStringLiteral("inboxSignSlide"));
        ASSERT_NE(slide, nullptr);
        const QPointF start(34, slide->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, start, slide->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(slide, &press);
        for (int step = 1; step <= 10; ++step) {
            const QPointF at(34 + slide->travel() * step / 10.0, start.y());
            QMouseEvent move(QEvent::MouseMove, at, slide->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(slide, &move);
        }
        const QPointF end(34 + slide->travel(), start.y());
        QMouseEvent release(QEvent::MouseButtonRelease, end, slide->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(slide, &release);
        QApplication::processEvents();
    }

    void lookLike(bool dark, const char* language)
    {
        runTask(services->theme()->setMode(dark ? ThemeMode::dark : ThemeMode::light));
        runTask(services->locale()->setLocale(localeFromTag(QString::fromLatin1(language))));
        spin(300);
    }
    void keep(const QString& name) const
    {
        // The pictures show the screen, not the last notice or a knob springing back.
        NoticeHost::of(app)->hideCurrent();
        if (auto* slide = named<SlideToConfirm>(QStringLiteral("inboxSignSlide"))) {
            waitUntil([&] { return !slide->isSpringing(); }, 1000);
        }
        spin(60);
        const QImage image = scope->grab().toImage();
        EXPECT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
        }
    }
    static void spin(int ms) { waitUntil([] { return false; }, ms); }

    // The share of pixels in rect (fractions of the image) darker than mid grey.
    static double inked(const QImage& image, QRectF rect)
    {
        const QRect px(int(rect.x() * image.width()), int(rect.y() * image.height()), int(rect.width() * image.width()),
                       int(rect.height() * image.height()));
        int dark = 0, all = 0;
        for (int y = px.top(); y <= px.bottom(); ++y) {
            for (int x = px.left(); x <= px.right(); ++x) {
                ++all;
                if (qGray(image.pixel(std::clamp(x, 0, image.width() - 1), std::clamp(y, 0, image.height() - 1))) < 110) {
                    ++dark;
                }
            }
        }
        return all ? double(dark) / all : 0;
    }
    QImage rendered(const QString& file, int page, int width)
    {
        const std::optional<QByteArray> png = runTask(services->pdf()->renderPage(file, page, width));
        QImage image;
        if (png) {
            image.loadFromData(*png, "PNG");
        }
        return image.convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<TestAccountBackend> backend;
    std::unique_ptr<AppServices> services;
    OrvelApp* app = nullptr;
    std::unique_ptr<AppScope> scope;
};

} // namespace orvel::testing
