#pragma once
// The signing window (see signing_screen_fixture.h) with Bob as the second
// account (Ada sends, Bob is on her requests), the signature screens
// registered and no mail program; helpers to open the request screen, drop
// boxes on its page and read what was sent.
#include "app/screens/signing/signing_screen_fixture.h"

#include "core/async_tasks.h"
#include "models/tool_id.h"
#include "screens/signing/request_signature_screen.h"
#include "screens/signing/signature_screens.h"
#include "services/platform/share_service.h"
#include "ui/flow/tool_launcher.h"

#include <QPlainTextEdit>

#include <algorithm>
#include <optional>

namespace orvel::testing {

inline const QString requestPassword = signingPassword;
inline const QString senderEmail = adaEmail;
inline const QString signerEmail = bobEmail;

class RequestWindowTest : public SigningScreenTest {
protected:
    RequestWindowTest() : SigningScreenTest(signerEmail, QStringLiteral("Bob Builder"), QSize(1000, 900)) {}

    void SetUp() override
    {
        registerSignatureScreens();
        SigningScreenTest::SetUp();
        if (!services) {
            return;
        }
        // No mail program on the test machine unless a test sets one up.
        services->share()->emailProgram = path(QStringLiteral("no-such/xdg-email"));
    }

    void signIn() { signInAs(senderEmail); }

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
        settleWindow();
        return screen;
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
    QString dialogText() const
    {
        auto* content = overlay() && overlay()->dialog()
                            ? overlay()->dialog()->findChild<QLabel*>(QStringLiteral("orvelDialogContent"))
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
};

} // namespace orvel::testing
