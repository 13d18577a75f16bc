#pragma once
// A screen body: its child in a centred column at most maxWidth (680) wide
// that takes the whole height, inside the system's safe area (the desktop
// reports no insets, so the area is the whole widget).
#include "ui/kit/centered_column.h"

namespace orvel {

class AdaptiveBody : public CenteredColumn {
    Q_OBJECT
public:
    explicit AdaptiveBody(QWidget* child, int maxWidth = 680, QWidget* parent = nullptr);
};

} // namespace orvel
