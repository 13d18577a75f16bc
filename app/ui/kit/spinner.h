#pragma once
// A busy spinner: a three-quarter arc turning once a second.
#include <QWidget>

class QVariantAnimation;

namespace orvel {

class Spinner : public QWidget {
    Q_OBJECT
public:
    Spinner(int size, double stroke, QColor color, QWidget* parent = nullptr);
    void setColor(QColor color);
    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _size;
    double _stroke;
    QColor _color;
    QVariantAnimation* _turn;
};

// Paints one frame of a spinner (for controls that draw it themselves).
void paintSpinner(class QPainter& p, QRectF rect, double stroke, QColor color, double turn);

} // namespace orvel
