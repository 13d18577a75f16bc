#pragma once
// A panel on the module colour with a 1-wide border in the module-border
// colour and the given corner radius, a radial gradient painted over the
// fill, its column of children clipped to the corners.
#include <QMargins>
#include <QRadialGradient>
#include <QWidget>

namespace orvel {

class ScreenModule : public QWidget {
    Q_OBJECT
public:
    // The gradient's coordinates are fractions of the panel (object bounding mode).
    ScreenModule(QList<QWidget*> children, QMargins padding, double radius, QRadialGradient gradient,
                 QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double _radius;
    QRadialGradient _gradient;
};

} // namespace orvel
