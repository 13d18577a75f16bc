#pragma once
// The whole window on services in a temporary folder (see
// signing_shell_fixture.h), with the signature screens registered, and
// helpers to reach the vault, the pad, sheets and dialogs.
#include "app/screens/signing/signing_shell_fixture.h"

#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "screens/signatures/signature_pad_screen.h"
#include "screens/signatures/signature_vault_screen.h"
#include "screens/signing/signature_screens.h"
#include "services/signatures/signature_vault_service.h"
#include "ui/desktop/desktop_rail.h"
#include "ui/navigation/route.h"
#include "ui/workspace/workspace_destination.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>

namespace orvel::testing {

class SignatureWindowTest : public SigningShellTest {
protected:
    void SetUp() override
    {
        registerSignatureScreens();
        ShellAppTest::SetUp();
    }
    // Builds the services again on the same folders, as a new start would.
    void restart()
    {
        startServices();
        showApp();
    }

    SignatureVaultService* vault() const { return services->signatures(); }

    SignatureVaultScreen* openVaultFromTheRail()
    {
        auto* rail = app->findChild<DesktopRail*>();
        EXPECT_NE(rail, nullptr);
        if (!rail) {
            return nullptr;
        }
        QAbstractButton* item = rail->item(WorkspaceDestination::signatures);
        QTest::mouseClick(item, Qt::LeftButton);
        waitUntil([&] { return top<SignatureVaultScreen>() != nullptr; }, 3000);
        auto* screen = top<SignatureVaultScreen>();
        if (screen) {
            waitUntil([&] { return screen->items().has_value(); }, 3000);
        }
        return screen;
    }

    // Types text into the prompt that is open and confirms it.
    bool answerPrompt(const QString& text)
    {
        if (!waitUntil([&] { return dialogOf("prompt") != nullptr; }, 3000)) {
            ADD_FAILURE() << "no prompt";
            return false;
        }
        auto* field = dialogOf("prompt")->findChild<QLineEdit*>(QStringLiteral("orvelPromptField"));
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
        QApplication::processEvents();
        return true;
    }
};

} // namespace orvel::testing
