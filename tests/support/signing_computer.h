#pragma once
// What the signing tests share: the accounts they sign in with, one
// computer's signing services (a library, a preference store and a session
// of its own in this binary's private keyring) against the local HTTPS
// backend, and the requests they send.
#include "core/preference_store.h"
#include "services/account/auth_service.h"
#include "services/account/secure_session_store.h"
#include "services/library/shared_documents_service.h"
#include "services/library/storage_service.h"
#include "services/signing/inbox_service.h"
#include "services/signing/notifications_service.h"
#include "services/signing/sign_request_service.h"

#include "support/run_task.h"

#include <QDir>
#include <QImage>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace orvel::testing {

inline const QString signingPassword = QStringLiteral("correct horse battery");
inline const QString adaEmail = QStringLiteral("ada@example.test");
inline const QString bobEmail = QStringLiteral("bob@example.test");
inline const QString benEmail = QStringLiteral("ben@example.test");

// Everything one computer holds; notifications only where a test makes them.
struct SigningComputer {
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<SharedDocumentsService> shared;
    std::unique_ptr<SignRequestService> requests;
    std::unique_ptr<InboxService> inbox;
    std::unique_ptr<NotificationsService> notifications;
    QString keyringService;

    void signIn(const QString& email) { runTask(auth->signIn(email, signingPassword)); }

    // Writes its preferences out and clears its session from the keyring.
    void forget()
    {
        if (prefs) {
            runTask(prefs->flush());
            runTask(SecureSessionStore(SecureStore(keyringService)).clear());
        }
    }
};

// A computer whose files live under root, against the backend at backendUrl,
// with its session under keyringService.
inline SigningComputer makeSigningComputer(const QString& root, const QString& backendUrl, const QString& keyringService)
{
    SigningComputer computer;
    computer.keyringService = keyringService;
    QDir().mkpath(root);
    computer.prefs = std::make_unique<PreferenceStore>(QDir(root).filePath(QStringLiteral("prefs")));
    computer.storage = std::make_unique<StorageService>(StorageFolders::under(root), computer.prefs.get());
    runTask(computer.storage->initialize());
    computer.auth = std::make_unique<AuthService>(backendUrl, SecureSessionStore(SecureStore(keyringService)));
    computer.shared = std::make_unique<SharedDocumentsService>(computer.storage.get(), computer.prefs.get());
    AuthService* auth = computer.auth.get();
    computer.shared->currentUser = [auth] { return auth->userId(); };
    computer.requests = std::make_unique<SignRequestService>(auth, computer.storage.get(), computer.shared.get(),
                                                             computer.prefs.get());
    computer.inbox = std::make_unique<InboxService>(auth, computer.storage.get(), computer.shared.get());
    return computer;
}

// The name of the running test, to keep each test's sessions apart.
inline QString currentTestName()
{
    return QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

inline SignRecipient signRecipient(const QString& email, const QString& name = {})
{
    SignRecipient recipient;
    recipient.email = email;
    if (!name.isEmpty()) {
        recipient.name = name;
    }
    return recipient;
}

// One signature box for each of count people, low on the first page.
inline QList<SignField> oneBoxEach(qsizetype count)
{
    QList<SignField> fields;
    for (int i = 0; i < count; ++i) {
        SignField box;
        box.recipient = i;
        box.page = 0;
        box.x = 0.1;
        box.y = 0.7;
        box.w = 0.3;
        box.h = 0.08;
        fields.append(box);
    }
    return fields;
}

// A signature image as the signing screens hand it over, written to file.
inline QString writeSignaturePng(const QString& file)
{
    QImage image(40, 16, QImage::Format_ARGB32);
    image.fill(Qt::black);
    EXPECT_TRUE(image.save(file, "PNG"));
    return file;
}

} // namespace orvel::testing
