#pragma once
// Registers the screens of the text-recognition tools and the scan flow of
// the two scan tools with the tool launcher. Called once at start (and by
// tests); calling it again changes nothing.
namespace orvel {

void registerOcrToolScreens();

} // namespace orvel
