#pragma once
// A kit icon of a fixed square size in the theme's quiet colour, repainted
// with the theme; the large icon over a viewer's message or notice page.
#include "ui/kit/kit_icon.h"

#include <QWidget>

namespace orvel {

class MutedIcon : public QWidget {
    Q_OBJECT
public:
    MutedIcon(KitIcon icon, int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitIcon _icon;
};

} // namespace orvel
