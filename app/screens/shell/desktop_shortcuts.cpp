/*
 * Holds the one table of keys and intents that both the shell's QShortcuts and the menu labels are
 * read from, so a label cannot name a key that is not bound. The table is built at the first call
 * and shared from then on.
 */
#include "screens/shell/desktop_shortcuts.h"

namespace orvel {

namespace {

QKeySequence withCtrl(Qt::Key key)
{
    return QKeySequence(QKeyCombination(Qt::ControlModifier, key));
}

} // namespace

const QList<DesktopShortcut>& desktopShortcuts()
{
    static const QList<DesktopShortcut> shortcuts = [] {
        QList<DesktopShortcut> list = {
            {withCtrl(Qt::Key_O), ShellIntent::open},
            {withCtrl(Qt::Key_S), ShellIntent::save},
            {withCtrl(Qt::Key_F), ShellIntent::find},
            {withCtrl(Qt::Key_W), ShellIntent::close},
            {withCtrl(Qt::Key_K), ShellIntent::palette},
            {withCtrl(Qt::Key_Comma), ShellIntent::settings},
            {withCtrl(Qt::Key_Tab), ShellIntent::nextTab},
            {withCtrl(Qt::Key_PageDown), ShellIntent::nextTab},
            {withCtrl(Qt::Key_PageUp), ShellIntent::previousTab},
        };
        // Shift turns Tab into Backtab on most keyboards; either steps back.
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            list.append({QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, key)),
                         ShellIntent::previousTab});
        }
        for (int place = 1; place <= 9; ++place) {
            // The digit keys have consecutive codes, so place 3 gives Ctrl+3 and carries 3 as the
            // tab for pickTab().
            list.append({withCtrl(Qt::Key(Qt::Key_0 + place)), ShellIntent::pickTab, place});
        }
        return list;
    }();
    return shortcuts;
}

QString shortcutLabel(ShellIntent intent)
{
    // The first entry of an intent gives its label, so order matters where there are several:
    // nextTab is labelled by Tab, not Page Down. An intent without an entry, such as quit, gets an
    // empty label.
    for (const DesktopShortcut& shortcut : desktopShortcuts()) {
        if (shortcut.intent == intent) {
            // Spelled out rather than localised by Qt: the label is the same in every language.
            const QString key = QKeySequence(shortcut.keys[0].key()).toString(QKeySequence::PortableText);
            // Only the key is read from the entry and Ctrl is put in front, so an entry with Shift
            // must not come first for its intent.
            return QStringLiteral("Ctrl+") + key.toUpper();
        }
    }
    return {};
}

} // namespace orvel
