#pragma once
// For texts a widget keeps: apply runs each time the language on screen
// changes (the window sends QEvent::LanguageChange down to every widget).
// apply may set texts on target; it must not delete target's siblings.
#include <QObject>

#include <functional>

namespace orvel {

void whenLanguageChanges(QObject* target, std::function<void()> apply);

} // namespace orvel
