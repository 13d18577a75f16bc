#pragma once
// The menu model of the desktop shell: a menu is a label and its items in
// order; an item is a label, an action and an optional shortcut label. An
// item without an action is shown disabled.
#include <QList>
#include <QString>

#include <functional>

namespace orvel {

struct DesktopMenuItem {
    QString label;
    std::function<void()> action;
    QString shortcut;
};

struct DesktopMenu {
    QString label;
    QList<DesktopMenuItem> items;
};

} // namespace orvel
