#pragma once
// Two computers against one local HTTPS backend: Ada's (who sends requests)
// and Ben's (who receives them), each with its own account session, library,
// preference store and signing services, all in a temporary folder. The
// sessions live in the private keyring of this binary.
#include "core/preference_store.h"
#include "services/account/auth_service.h"
#include "services/library/shared_documents_service.h"
#include "services/library/storage_service.h"
#include "services/markup/ordered_json.h"
#include "services/signing/inbox_service.h"
#include "services/signing/notifications_service.h"
#include "services/signing/sign_request_service.h"

#include "support/account/private_keyring.h"
#include "support/account/test_account_backend.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>

namespace orvel::testing {

inline const QString signingPassword = QStringLiteral("correct horse battery");
inline const QString adaEmail = QStringLiteral("ada@example.test");
inline const QString benEmail = QStringLiteral("ben@example.test");

// Everything one computer holds.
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
};

class SigningTest : public TempDirTest {
protected:
    void SetUp() override
    {
        if (!PrivateKeyring::mode().isEmpty()) {
            GTEST_SKIP() << "runs with the unlocked keyring only";
        }
        backend = std::make_unique<TestAccountBackend>();
        backend->addAccount(adaEmail, signingPassword, QStringLiteral("Ada Lovelace"), true);
        backend->addAccount(benEmail, signingPassword, QStringLiteral("Ben Okafor"), true);
        ada = makeComputer(QStringLiteral("ada"));
        ben = makeComputer(QStringLiteral("ben"));
    }

    void TearDown() override
    {
        for (SigningComputer* computer : {&ada, &ben}) {
            if (computer->prefs) {
                runTask(computer->prefs->flush());
                runTask(SecureSessionStore(SecureStore(computer->keyringService)).clear());
            }
        }
    }

    SigningComputer makeComputer(const QString& name)
    {
        SigningComputer computer;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        computer.keyringService = QStringLiteral("OrvelSigningTests-%1-%2").arg(QString::fromLatin1(info->name()), name);
        const QString root = path(name);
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
        computer.notifications = std::make_unique<NotificationsService>(auth, computer.inbox.get());
        return computer;
    }

    // A small file that the backend takes as a PDF, of exactly size bytes
    // when given.
    QString pdfFile(const QString& name, qint64 size = 0)
    {
        QByteArray bytes("%PDF-1.4\n%test document\n");
        if (size > bytes.size()) {
            bytes.append(QByteArray(size - bytes.size(), 'x'));
        }
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return file;
    }

    // A signature image as the signing screens hand it over.
    QString signaturePng()
    {
        QImage image(40, 16, QImage::Format_ARGB32);
        image.fill(Qt::black);
        const QString file = path(QStringLiteral("signature.png"));
        EXPECT_TRUE(image.save(file, "PNG"));
        return file;
    }

    // Ada sends a request with one signature box for each of the people.
    SignRequest sendFromAda(QList<SignRecipient> people, bool ordered = false, const QString& name = QStringLiteral("Lease.pdf"))
    {
        QList<SignField> fields;
        for (int i = 0; i < people.size(); ++i) {
            SignField box;
            box.recipient = i;
            box.page = 0;
            box.x = 0.1;
            box.y = 0.7;
            box.w = 0.3;
            box.h = 0.08;
            fields.append(box);
        }
        return runTask(ada.requests->create(pdfFile(name), fields, SignRequestService::newIdempotencyKey(),
                                            QStringLiteral("Please sign"), ordered, people, false));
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

    // The last request the backend saw for path.
    HttpRequest lastRequest(const QString& path) const
    {
        for (auto it = backend->requests.crbegin(); it != backend->requests.crend(); ++it) {
            if (it->path == path) {
                return *it;
            }
        }
        ADD_FAILURE() << "no request for " << path.toStdString();
        return HttpRequest();
    }

    static QStringList keysInOrder(const QByteArray& json)
    {
        // The top-level member names as they appear in the text.
        const OrderedJson parsed = OrderedJson::parse(json);
        QStringList keys;
        for (const auto& [key, value] : parsed.members()) {
            keys.append(key);
        }
        return keys;
    }

    static QStringList filesIn(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<TestAccountBackend> backend;
    SigningComputer ada;
    SigningComputer ben;
};

} // namespace orvel::testing
