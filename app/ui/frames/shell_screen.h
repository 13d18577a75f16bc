#pragma once
// The view of the home route: the desktop home and nothing else.
#include <QWidget>

namespace orvel {

class DesktopHome;

class ShellScreen : public QWidget {
    Q_OBJECT
public:
    explicit ShellScreen(QWidget* parent = nullptr);

    DesktopHome* home() const { return _home; }

private:
    DesktopHome* _home;
};

} // namespace orvel
