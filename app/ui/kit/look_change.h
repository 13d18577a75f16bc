#pragma once
// For widgets that bake the theme's colours or the catalogue's texts into
// what they build (a text document, cards, a pixmap): apply runs once the
// look target shows has changed, so the widget builds those parts again.
// A new language applies at once; a new palette or style (a theme switch,
// whose animation sends one per frame) applies once per turn of the loop,
// and only when the theme has arrived, so an animated switch rebuilds once.
#include <QWidget>

#include <functional>

namespace orvel {

void whenLookChanges(QWidget* target, std::function<void()> apply);

} // namespace orvel
