#pragma once
// The scope through which screens reach the service graph: a frame around the
// root view that holds the one AppServices. Looking services up never makes
// a view rebuild; in the application the one scope never changes.
#include <QWidget>

namespace orvel {

class AppServices;

class AppScope : public QWidget {
    Q_OBJECT
public:
    // Takes child into its layout; services must outlive the scope.
    AppScope(AppServices* services, QWidget* child, QWidget* parent = nullptr);

    AppServices* services() const { return _services; }
    QWidget* child() const { return _child; }

    // The services of the nearest scope above context (dialog layers of the
    // window find the scope of their window). Throws std::logic_error when
    // there is none: calling it outside the application's views is a
    // programming error.
    static AppServices& of(const QWidget* context);

private:
    AppServices* _services;
    QWidget* _child;
};

} // namespace orvel
