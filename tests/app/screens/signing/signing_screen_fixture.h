#pragma once
// The signing window: the shell's window (signing_shell_fixture.h) over
// services whose backend is the local HTTPS stand-in with its signing
// endpoints and two accounts (Ada's and the one the test names), the session
// in this binary's private keyring; helpers to sign in and make PDFs.
#include "app/screens/signing/signing_shell_fixture.h"

#include "app/window_gates.h"
#include "core/current_l10n.h"
#include "orvel_app.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/account/auth_service.h"
#include "services/account/secure_session_store.h"
#include "services/jobs/job_manager.h"
#include "services/signing/sign_request_service.h"
#include "support/account/private_keyring.h"
#include "support/account/test_account_backend.h"
#include "support/numbered_pdf.h"
#include "support/run_task.h"
#include "support/signing_computer.h"
#include "ui/workspace/open_documents.h"

#include <QApplication>
#include <QFile>
#include <QSize>
#include <QTest>

#include <memory>

namespace orvel::testing {

class SigningScreenTest : public SigningShellTest {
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
        backend = std::make_unique<TestAccountBackend>();
        backend->addAccount(adaEmail, signingPassword, QStringLiteral("Ada Lovelace"), true);
        backend->addAccount(_otherEmail, signingPassword, _otherName, true);
        backendUrl = backend->baseUrl();
        windowSize = _windowSize;
        ShellAppTest::SetUp();
    }

    AppServicesOptions servicesOptions() override
    {
        AppServicesOptions o = ShellAppTest::servicesOptions();
        if (!_storage.isEmpty()) {
            o.folders = StorageFolders::under(path(_storage));
        }
        return o;
    }

    void TearDown() override
    {
        if (!services) {
            return;
        }
        closeRoutes();
        ShellAppTest::TearDown();
        services.reset();
        runTask(SecureSessionStore().clear());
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

    std::unique_ptr<TestAccountBackend> backend;

private:
    QString _otherEmail;
    QString _otherName;
    QSize _windowSize;
    QString _storage;
};

} // namespace orvel::testing
