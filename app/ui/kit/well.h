#pragma once
// A recessed panel: the well colour, corners of radius 24, the child at the
// alignment and clipped to the corners.
#include <QWidget>

namespace orvel {

class Well : public QWidget {
    Q_OBJECT
public:
    Well(QWidget* child, Qt::Alignment alignment = Qt::AlignCenter, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _child;
    Qt::Alignment _alignment;
};

// Clips w to a rounded rectangle of radius r (children included).
void clipToRoundedRect(QWidget* w, double r);

} // namespace orvel
