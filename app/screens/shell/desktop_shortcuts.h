#pragma once
// The application's keyboard shortcuts: each a key with Ctrl held (and
// Alt and the Windows key not held; Shift only where it steps back through
// the tabs) mapped to one of the shell's intents. Quitting has no key.
#include <QKeySequence>
#include <QList>
#include <QString>

namespace orvel {

enum class ShellIntent { open, save, find, close, palette, settings, quit, nextTab, previousTab, pickTab };

struct DesktopShortcut {
    QKeySequence keys;
    ShellIntent intent;
    // For pickTab: the tab's place in the strip, 1 for home; 9 picks the last.
    int tab = 0;
};

// Ctrl+O open, Ctrl+S save, Ctrl+F find, Ctrl+W close, Ctrl+K palette, Ctrl+, settings;
// Ctrl+Tab and Ctrl+PgDn the next tab, Ctrl+Shift+Tab and Ctrl+PgUp the one
// before, Ctrl+1 to Ctrl+8 the tab at that place and Ctrl+9 the last.
const QList<DesktopShortcut>& desktopShortcuts();

// The label a menu shows for the intent's key ("Ctrl+O"); empty without one.
QString shortcutLabel(ShellIntent intent);

} // namespace orvel
