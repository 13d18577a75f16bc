#pragma once
// Registers the signature screens: the vault for the "/signatures"
// destination and the signature vault tool, the sign PDF tool and the
// signature request tool, also as the vault's request from a template. It
// sits with the signing screens, which build on the signature folder.
namespace orvel {

void registerSignatureScreens();

} // namespace orvel
