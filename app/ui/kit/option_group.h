#pragma once
// A card of options: the title upper-cased in the monospaced style, the
// subtitle under it, then the children 12 below the heading.
#include "ui/kit/app_card.h"

#include <QList>

namespace orvel {

class OptionGroup : public AppCard {
    Q_OBJECT
public:
    OptionGroup(const QString& title, const QString& subtitle, QList<QWidget*> children, QWidget* parent = nullptr);
};

} // namespace orvel
