#pragma once
// The screen of the home route, the navigator's first page under the home
// chain: it shows the home page that createHomePage makes.
#include <QWidget>

namespace orvel {

class ShellScreen : public QWidget {
    Q_OBJECT
public:
    explicit ShellScreen(QWidget* parent = nullptr);

    QWidget* homePage() const { return _homePage; }

    // The one place the home page is made (a placeholder until the desktop
    // home exists).
    static QWidget* createHomePage();

private:
    QWidget* _homePage;
};

} // namespace orvel
