#pragma once
// The window's menu bar, drawn as the desktop's own (never the platform's
// global menu): the product mark and name, then the menus of the model.
// Item labels are taken literally (an "&" is no mnemonic); shortcut labels
// stand in the menu's shortcut column. The theme's style sheet dresses it.
// Main thread only.
#include "screens/shell/desktop_menu.h"

#include <QMenuBar>

namespace orvel {

class DesktopMenuBar : public QMenuBar {
    Q_OBJECT
public:
    static constexpr int barHeight = 34;

    explicit DesktopMenuBar(QWidget* parent = nullptr);

    // Replaces every menu by those of menus.
    void setMenus(const QList<DesktopMenu>& menus);
};

} // namespace orvel
