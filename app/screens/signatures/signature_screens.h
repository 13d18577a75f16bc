#pragma once
// Registers the signature screens: the vault for the "/signatures"
// destination and the signature vault tool, and the sign PDF tool.
namespace orvel {

void registerSignatureScreens();

} // namespace orvel
