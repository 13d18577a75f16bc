#pragma once
// Two computers against one local HTTPS backend. This one is the signing
// window (see signing_screen_fixture.h), with Ben as the second account,
// signed in as whoever the test chooses; the other one (services only, a
// library and a session of its own) is the person on the other side of a
// request.
#include "app/screens/signing/signing_screen_fixture.h"

#include "core/async_tasks.h"
#include "screens/shared/shared_screen.h"
#include "screens/signing/journey_screen.h"
#include "services/library/shared_documents_service.h"
#include "services/signing/inbox_service.h"
#include "services/signing/notifications_service.h"

#include "support/catalogue_in.h"

namespace orvel::testing {

inline const QString sharedPassword = signingPassword;

class SharedAppTest : public SigningScreenTest {
protected:
    SharedAppTest()
        : SigningScreenTest(benEmail, QStringLiteral("Ben Okafor"), QSize(1100, 760), QStringLiteral("window"))
    {
    }

    void SetUp() override
    {
        SigningScreenTest::SetUp();
        if (!services) {
            return;
        }
        other = makeSigningComputer(path(QStringLiteral("other")), backend->baseUrl(),
                                    QStringLiteral("OrvelSharedScreenTests-%1").arg(currentTestName()));
    }

    void TearDown() override
    {
        SigningScreenTest::TearDown();
        other.forget();
    }

    void signInHere(const QString& email) { runTask(services->auth()->signIn(email, sharedPassword)); }
    void signInThere(const QString& email) { other.signIn(email); }

    // A real two-page PDF; its pages say "p1" and "p2".
    QString pdfFile(const QString& name) { return pdfOf(2, name); }
    QString signaturePng() { return writeSignaturePng(path(QStringLiteral("signature.png"))); }
    static SignRecipient person(const QString& email, const QString& name = {}) { return signRecipient(email, name); }
    // A request with one signature box per person, sent through requests.
    SignRequest send(SignRequestService* requests, QList<SignRecipient> people, const QString& name = QStringLiteral("Lease.pdf"),
                     bool share = false)
    {
        const QList<SignField> fields = oneBoxEach(people.size());
        return runTask(requests->create(pdfFile(name), fields, SignRequestService::newIdempotencyKey(),
                                        QStringLiteral("Please sign"), false, people, share));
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

    SigningComputer other;
};

} // namespace orvel::testing
