#pragma once
// A card of one quiet line of information under a tool's options (what the
// tool will do to the file), with the information mark before it.
#include "ui/kit/app_card.h"

namespace orvel {

class InfoCard : public AppCard {
    Q_OBJECT
public:
    explicit InfoCard(const QString& text, QWidget* parent = nullptr);
};

} // namespace orvel
