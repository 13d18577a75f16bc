/*
 * Fills the screen with the one page that createHomePage makes; home casts it back and gives null
 * if the page is of another type.
 */
#include "screens/shell/shell_screen.h"

#include "screens/home/desktop_home.h"
#include "ui/kit/box_layout.h"

#include <QVBoxLayout>

namespace orvel {

ShellScreen::ShellScreen(QWidget* parent) : QWidget(parent), _homePage(createHomePage())
{
    setObjectName(QStringLiteral("ShellScreen"));
    auto* layout = kit::column(this, {}, 0);
    layout->addWidget(_homePage);
}

DesktopHome* ShellScreen::home() const
{
    return qobject_cast<DesktopHome*>(_homePage);
}

QWidget* ShellScreen::createHomePage()
{
    return new DesktopHome;
}

} // namespace orvel
