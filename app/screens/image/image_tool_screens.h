#pragma once
// Registers the screens of the image tools with the tool launcher, so that
// openTool opens them instead of the placeholder page. Called once at start
// (and by tests); calling it again changes nothing.
namespace orvel {

void registerImageToolScreens();

} // namespace orvel
