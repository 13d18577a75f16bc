/*
 * Ties the signatures destination and the vault tool to factories, each making a new
 * SignatureVaultScreen with pick off, so its items can be created and changed.
 */
#include "screens/signatures/signature_screens.h"

#include "screens/signatures/signature_vault_screen.h"
#include "ui/flow/tool_launcher.h"
#include "ui/workspace/workspace_destination.h"

namespace orvel {

void registerSignatureScreens()
{
    setDestinationScreen(WorkspaceDestination::signatures,
                         [](std::optional<ToolCategory>) -> QWidget* { return new SignatureVaultScreen(false); });
    setToolScreen(ToolId::signatureVault, [](const ToolScreenRequest&) -> QWidget* { return new SignatureVaultScreen(false); });
}

} // namespace orvel
