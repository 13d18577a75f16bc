#pragma once
// Registers the Create PDF tool's screen with the tool launcher.
namespace orvel {

void registerCreateScreens();

} // namespace orvel
