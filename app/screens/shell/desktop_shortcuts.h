#pragma once
// The application's keyboard shortcuts: each a key with Ctrl held (and
// Shift, Alt and the Windows key not held) mapped to one of the shell's
// intents. Quitting has no key.
#include <QKeySequence>
#include <QList>
#include <QString>

namespace orvel {

enum class ShellIntent { open, save, find, close, palette, settings, quit };

struct DesktopShortcut {
    QKeySequence keys;
    ShellIntent intent;
};

// Ctrl+O open, Ctrl+S save, Ctrl+F find, Ctrl+W close, Ctrl+K palette, Ctrl+, settings.
const QList<DesktopShortcut>& desktopShortcuts();

// The label a menu shows for the intent's key ("Ctrl+O"); empty without one.
QString shortcutLabel(ShellIntent intent);

} // namespace orvel
