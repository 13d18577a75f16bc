/*
 * Takes a test through one cycle: SetUp starts a backend that knows one confirmed account, then
 * the services and the window, and TearDown stops the window and services and empties the session
 * store. A test can repeat the middle of that cycle with stop and start while the backend and the
 * keyring live on, which is how a saved session gets restored. The finders look at the page the
 * navigator has on top when they are called, so a pointer they return must be fetched again after
 * navigating.
 */
#pragma once
// The whole window (support/window_fixture.h) over services whose backend is a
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
#include "support/window_fixture.h"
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

// At 21 characters it meets the sign-up form's minimum of twelve.
inline const QString accountPassword = QStringLiteral("correct horse battery");

class AccountAppTest : public WindowTest {
protected:
    void SetUp() override
    {
        if (!PrivateKeyring::mode().isEmpty()) {
            GTEST_SKIP() << "runs with the unlocked keyring only";
        }
        // The backend must exist before its address can be read, and the address and window size
        // are set before WindowTest::SetUp runs.
        backend = std::make_unique<TestAccountBackend>();
        backend->addAccount(QStringLiteral("ada@example.test"), accountPassword, QStringLiteral("Ada Lovelace"), true);
        backendUrl = backend->baseUrl();
        windowSize = {900, 820};
        WindowTest::SetUp();
        showStarted();
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp skipped, and then there is nothing to stop.
        if (!services) {
            return;
        }
        stop();
        // The keyring is shared by the binary's tests, so a session left here would sign the next
        // one in.
        runTask(SecureSessionStore().clear());
        WindowTest::TearDown();
    }

    // The application starting (again): services, the saved session, the window.
    void start()
    {
        startServices();
        showStarted();
    }

    void stop()
    {
        // Pages go first, then the scope, then the services they use; the job history is flushed
        // while its manager still exists.
        closeRoutes();
        scope.reset();
        runTask(services->jobs()->flushHistory());
        services.reset();
    }

    // The window, once the background confirmation of a restored session ended.
    void showStarted()
    {
        showWindow();
        // Without a user there is nothing to confirm, so a signed-out start does not wait.
        waitUntil([&] { return !auth()->statusStale() || !auth()->user(); }, 5000);
    }

    AuthService* auth() const { return services->auth(); }
    QWidget* top() const { return navigator()->top() ? navigator()->top()->content() : nullptr; }
    template <typename T>
    T* shown() const
    {
        QWidget* page = top();
        // findChild looks at descendants only, so the page itself is tried first.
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
        // A failed assertion leaves this helper, not the calling test.
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void type(QLineEdit* edit, const QString& text) { typeInto(edit, text); }
    void setArabic() { setLanguage(QStringLiteral("ar")); }
    QImage keep(const QString& name)
    {
        // The cloud offer that follows a sign-in is not what these pictures show.
        if (auto* overlay = scope->findChild<DialogOverlay*>(); overlay && overlay->dialog()) {
            overlay->dialog()->reject();
            EXPECT_TRUE(waitUntil([&] { return !scope->findChild<DialogOverlay*>(); }, 10000))
                << "the dismissed cloud offer stayed open";
        }
        const QImage image = keepScreenshot(scope.get(), name);
        expectThemed(image, name);
        return image;
    }

    // Untouched by stop(), so accounts survive a restart.
    std::unique_ptr<TestAccountBackend> backend;
};

} // namespace orvel::testing
