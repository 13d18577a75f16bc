#pragma once
// The home page until the desktop home arrives: the product name in the
// heading style over the drop hint, painted in the current theme and language.
#include <QWidget>

namespace orvel {

class HomePlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit HomePlaceholder(QWidget* parent = nullptr);

    // The texts it shows, in the catalogue of its window.
    QString heading() const;
    QString caption() const;
    QString body() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvel
