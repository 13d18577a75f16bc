#pragma once
// A decorative sheet of paper turned by a tilt, with a soft drop shadow, and
// the rounded lines drawn on it.
#include <QWidget>

namespace orvel {

class PaperSheet : public QWidget {
    Q_OBJECT
public:
    PaperSheet(double width = 128, double height = 160, double tiltDegrees = 12, double radius = 4,
               QList<double> lineFractions = {0.6, 1.0, 1.0, 0.7}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _w, _h, _tilt, _radius;
    QList<double> _lines;
};

// Fully rounded bars in the paper-line colour, one per width fraction.
void paintSheetLines(class QPainter& p, QRectF area, const QList<double>& fractions, double thickness, double gap,
                     QColor color);

} // namespace orvel
