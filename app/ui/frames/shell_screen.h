#pragma once
// The view of the home route. Placeholder until the desktop home arrives: the
// product name in the heading style over the drop hint, painted in the
// current theme and language.
#include <QWidget>

namespace orvel {

class ShellScreen : public QWidget {
    Q_OBJECT
public:
    explicit ShellScreen(QWidget* parent = nullptr);

    // The texts it shows, in the catalogue of its window.
    QString heading() const;
    QString caption() const;
    QString body() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvel
