#pragma once
// The kit's one slider; every slider of the app is one. It takes the wheel
// only while it has the keyboard focus (a click or Tab gives it), so a wheel
// that scrolls a list past it changes nothing; unfocused, the wheel goes on
// to the list. Its arrow keys move a hundredth of the range (at least one
// position) and Page Up and Down a tenth, whatever the range, so a key always
// moves a visible amount.
#include <QSlider>

namespace orvel {

class KitSlider : public QSlider {
    Q_OBJECT
public:
    explicit KitSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void sliderChange(SliderChange change) override;
};

} // namespace orvel
