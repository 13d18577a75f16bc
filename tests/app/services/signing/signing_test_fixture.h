#pragma once
// Two computers against one local HTTPS backend: Ada's (who sends requests)
// and Ben's (who receives them), each with its own account session, library,
// preference store and signing services, all in a temporary folder. The
// sessions live in the private keyring of this binary.
#include "services/jobs/job_context.h"
#include "services/markup/ordered_json.h"

#include "support/account/private_keyring.h"
#include "support/account/test_account_backend.h"
#include "support/run_task.h"
#include "support/signing_computer.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace orvel::testing {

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
        ada.forget();
        ben.forget();
    }

    SigningComputer makeComputer(const QString& name)
    {
        SigningComputer computer = makeSigningComputer(
            path(name), backend->baseUrl(), QStringLiteral("OrvelSigningTests-%1-%2").arg(currentTestName(), name));
        computer.notifications = std::make_unique<NotificationsService>(computer.auth.get(), computer.inbox.get());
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
    QString signaturePng() { return writeSignaturePng(path(QStringLiteral("signature.png"))); }

    // Ada sends a request with one signature box for each of the people.
    SignRequest sendFromAda(QList<SignRecipient> people, bool ordered = false,
                            const QString& name = QStringLiteral("Lease.pdf"))
    {
        return runTask(ada.requests->create(pdfFile(name), oneBoxEach(people.size()),
                                            SignRequestService::newIdempotencyKey(), QStringLiteral("Please sign"),
                                            ordered, people, false));
    }

    static SignRecipient person(const QString& email, const QString& name = {}) { return signRecipient(email, name); }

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

// Ada and Ben both signed in.
class BothSignedInTest : public SigningTest {
protected:
    void SetUp() override
    {
        SigningTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ada.signIn(adaEmail);
        ben.signIn(benEmail);
    }
};

// For the runners' tests: a job of the test's own that token cancels.
class SigningRunnersTest : public BothSignedInTest {
protected:
    JobContext job() const { return JobContext(std::make_shared<JobState>(token), {}); }

    std::shared_ptr<CancelToken> token = std::make_shared<CancelToken>();
};

} // namespace orvel::testing
