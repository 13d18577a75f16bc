#include "screens/shell/shell_screen.h"

#include "screens/home/desktop_home.h"

#include <QVBoxLayout>

namespace orvel {

ShellScreen::ShellScreen(QWidget* parent) : QWidget(parent), _homePage(createHomePage())
{
    setObjectName(QStringLiteral("ShellScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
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
