#pragma once
// Centred, 28 around: the icon on a 72 square, the title, the message (left
// out when empty) and an optional action 16 below.
#include "ui/kit/kit_icon.h"

#include <QWidget>

namespace orvel {

class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(KitIcon icon, const QString& title, const QString& message, QWidget* action = nullptr,
               QWidget* parent = nullptr);
    bool hasMessage() const { return _hasMessage; }

private:
    bool _hasMessage;
};

} // namespace orvel
