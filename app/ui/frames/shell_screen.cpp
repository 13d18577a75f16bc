/*
 * Fills itself edge to edge with one desktop home, which becomes its child when the layout takes
 * it in.
 */
#include "ui/frames/shell_screen.h"

#include "screens/home/desktop_home.h"
#include "ui/theme/theme_scope.h"

#include <QVBoxLayout>

namespace orvel {

ShellScreen::ShellScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ShellScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _home = new DesktopHome;
    layout->addWidget(_home);
}

} // namespace orvel
