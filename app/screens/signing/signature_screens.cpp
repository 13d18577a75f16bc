/*
 * Registers factories that build the signature screens on demand; registering builds none. The
 * lambdas capture nothing, so they stay valid however long they are kept. Both PDF tools settle
 * their starting file in the same order: the request's own file, then a PDF from the tool input,
 * then none.
 */
#include "screens/signing/signature_screens.h"

#include "scope/tool_input.h"
#include "screens/signatures/sign_pdf_screen.h"
#include "screens/signatures/sign_templates_screen.h"
#include "screens/signatures/signature_vault_screen.h"
#include "screens/signing/request_signature_screen.h"
#include "ui/flow/tool_launcher.h"
#include "ui/workspace/workspace_destination.h"

namespace orvel {

void registerSignatureScreens()
{
    setDestinationScreen(WorkspaceDestination::signatures,
                         [](std::optional<ToolCategory>) -> QWidget* { return new SignatureVaultScreen(false); });
    setToolScreen(ToolId::signatureVault, [](const ToolScreenRequest&) -> QWidget* { return new SignatureVaultScreen(false); });
    setToolScreen(ToolId::signPdf, [](const ToolScreenRequest& request) -> QWidget* {
        // A file handed over through the tool input (the launcher's slot) counts as given too.
        std::optional<QString> file = request.file;
        // An explicit file wins and leaves the input slot untouched, since take runs only when
        // request.file is empty.
        if (!file && request.input) {
            file = request.input->take(FileKind::pdf);
        }
        return new SignPdfScreen(file);
    });
    setToolScreen(ToolId::sendForSignature, [](const ToolScreenRequest& request) -> QWidget* {
        std::optional<QString> file = request.file;
        if (!file && request.input) {
            file = request.input->take(FileKind::pdf);
        }
        return new RequestSignatureScreen(file);
    });
    // A picked template brings a layout but no PDF, so the screen starts with an empty file.
    setTemplateRequestScreen(
        [](const SignTemplate& picked) -> QWidget* { return new RequestSignatureScreen(std::nullopt, picked); });
}

} // namespace orvel
