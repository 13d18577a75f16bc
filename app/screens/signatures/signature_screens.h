#pragma once
// Registers the signature screens: the vault for the "/signatures"
// destination and the signature vault tool, the sign PDF tool and the
// signature request tool.
namespace orvel {

void registerSignatureScreens();

} // namespace orvel
