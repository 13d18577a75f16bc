#include "screens/signatures/computer_signatures_question.h"

#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/signatures/signature_vault_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"

#include <exception>

namespace orvel {

namespace {

// The window the question is open in (none once it went): one question at a
// time. A second screen that lists meanwhile lists what the account has; the
// answer raises the vault's changes, and the lists follow.
QPointer<QWidget> askingIn;

} // namespace

QCoro::Task<void> askAboutComputerSignatures(QPointer<QWidget> context)
{
    if (askingIn || !context || !AppScope::find(context)) {
        co_return;
    }
    SignatureVaultService* vault = AppScope::of(context).signatures();
    bool offered = false;
    try {
        QCoro::Task<bool> asking = vault->offersComputerItems();
        offered = co_await std::move(asking);
    } catch (const std::exception& error) {
        qWarning("signature vault: the computer's items could not be read: %s", error.what());
    }
    if (!offered || !context) {
        co_return;
    }
    askingIn = context->window();
    const auto l10n = catalogueOf(context);
    QCoro::Task<int> choosing = chooseAction(
        context.data(), l10n->signVaultComputerTitle(), l10n->signVaultComputerMessage(),
        {ChoiceButton{l10n->signVaultComputerSkip(), QStringLiteral("text"), QStringLiteral("signVaultComputerSkip")},
         ChoiceButton{l10n->signVaultComputerUse(), QStringLiteral("filled"), QStringLiteral("signVaultComputerUse")}});
    const int chosen = co_await std::move(choosing);
    askingIn = nullptr;
    if (chosen != 0 && chosen != 1) {
        co_return;
    }
    try {
        QCoro::Task<void> answering = vault->answerComputerItems(chosen == 1);
        co_await std::move(answering);
    } catch (const std::exception& error) {
        qWarning("signature vault: the answer could not be kept: %s", error.what());
    }
}

} // namespace orvel
