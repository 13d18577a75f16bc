#include "screens/pdf/info_card.h"

#include "ui/kit/notice.h"

namespace orvel {

// The kit's circled mark stands for the information icon.
InfoCard::InfoCard(const QString& text, QWidget* parent) : AppCard(new Notice(text, false, KitIcon::error), 16, {}, parent)
{
}

} // namespace orvel
