#pragma once
// Joins the tool-run flow and the library's views to the file actions, the
// tool launcher and the navigator. Neither of the two knows the other: the
// flow reaches the file actions through FileActionHooks, the library reaches
// the viewer and the tools through LibraryNavigation. The root view fills
// both tables of its window's scope once; every hook works on the context it
// is given, so nothing here outlives a window. Main thread only.

namespace orvel {

class AppScope;

// Fills the FileActionHooks and LibraryNavigation of scope (again on a second call).
void wireFileActions(AppScope& scope);

} // namespace orvel
