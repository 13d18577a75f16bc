#pragma once
// The screen of the home route, the navigator's first page under the home
// chain: it shows the home page that createHomePage makes.
#include <QWidget>

namespace orvel {

class DesktopHome;

class ShellScreen : public QWidget {
    Q_OBJECT
public:
    explicit ShellScreen(QWidget* parent = nullptr);

    QWidget* homePage() const { return _homePage; }
    // The desktop home the page is.
    DesktopHome* home() const;

    // The one place the home page is made.
    static QWidget* createHomePage();

private:
    QWidget* _homePage;
};

} // namespace orvel
