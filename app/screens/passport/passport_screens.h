#pragma once
// Registers the passport photo maker with the tool launcher, so that
// openTool opens its wizard. Called once at start (and by tests); calling it
// again changes nothing.
namespace orvel {

void registerPassportScreens();

} // namespace orvel
