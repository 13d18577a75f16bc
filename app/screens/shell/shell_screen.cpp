#include "screens/shell/shell_screen.h"

#include "screens/shell/home_placeholder.h"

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

QWidget* ShellScreen::createHomePage()
{
    return new HomePlaceholder;
}

} // namespace orvel
