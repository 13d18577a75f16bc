#pragma once
// A full-width button with corners of radius 20 and a border: on the
// highlight fill with a hard shadow (offset 4) when enabled, on the canvas
// colour in the quiet colour when not. Icon (22), then the label (18, 800).
#include "ui/kit/kit_icon.h"

#include <QAbstractButton>

#include <functional>

namespace orvel {

class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    PillButton(const QString& label, std::function<void()> onTap, KitIcon icon, int height = 56,
               QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitIcon _icon;
    int _height;
};

} // namespace orvel
