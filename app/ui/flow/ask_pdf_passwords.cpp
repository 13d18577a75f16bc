/*
 * Collects the passwords that a list of PDFs needs, one file after another. Each PDF is first
 * checked without a password, and one that does not pass enters a prompt and check loop that ends
 * with a password that passes or with no result at all.
 */
#include "ui/flow/ask_pdf_passwords.h"

#include "core/document_type.h"
#include "l10n/app_localizations.h"
#include "services/pdf/pdf_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"

#include <QFileInfo>

namespace orvel {

QCoro::Task<std::optional<QMap<QString, QString>>> askPdfPasswords(QPointer<QWidget> context, QStringList files)
{
    QMap<QString, QString> passwords;
    for (const QString& file : files) {
        // A file listed twice is asked for once: its second entry finds the password already
        // stored.
        if (fileKindOf(file) != FileKind::pdf || passwords.contains(file)) {
            continue;
        }
        JobTask<PasswordCheck> checking = PdfService::checkPassword(file);
        PasswordCheck check = co_await std::move(checking);
        // The file's name says which one is meant when a tool takes several.
        QString message = QFileInfo(file).fileName();
        while (check != PasswordCheck::passes) {
            // The screen can go during an await, so the pointer is tested again before each
            // prompt.
            if (!context) {
                co_return std::nullopt;
            }
            const AppLocalizations& l10n = l10nOf(context);
            PromptOptions options;
            options.message = message;
            options.label = l10n.pdfPasswordLabel();
            options.confirmLabel = l10n.uiContinue();
            options.obscure = true;
            QCoro::Task<std::optional<QString>> asking = promptText(context, l10n.coreErrPdfProtected(), options);
            const std::optional<QString> password = co_await std::move(asking);
            // This tests for a cancelled prompt, not for empty text: an empty entry is still tried
            // as a password.
            if (!password) {
                co_return std::nullopt;
            }
            JobTask<PasswordCheck> trying = PdfService::checkPassword(file, *password);
            check = co_await std::move(trying);
            if (check == PasswordCheck::passes) {
                passwords.insert(file, *password);
            } else if (context) {
                message = l10nOf(context).coreErrWrongPassword();
            }
        }
    }
    co_return passwords;
}

} // namespace orvel
