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
    static const QList<DesktopShortcut> shortcuts = {
        {withCtrl(Qt::Key_O), ShellIntent::open},     {withCtrl(Qt::Key_S), ShellIntent::save},
        {withCtrl(Qt::Key_F), ShellIntent::find},     {withCtrl(Qt::Key_W), ShellIntent::close},
        {withCtrl(Qt::Key_K), ShellIntent::palette},  {withCtrl(Qt::Key_Comma), ShellIntent::settings},
    };
    return shortcuts;
}

QString shortcutLabel(ShellIntent intent)
{
    for (const DesktopShortcut& shortcut : desktopShortcuts()) {
        if (shortcut.intent == intent) {
            // Spelled out rather than localised by Qt: the label is the same in every language.
            const QString key = QKeySequence(shortcut.keys[0].key()).toString(QKeySequence::PortableText);
            return QStringLiteral("Ctrl+") + key.toUpper();
        }
    }
    return {};
}

} // namespace orvel
