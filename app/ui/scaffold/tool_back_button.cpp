/*
 * Builds the button with the back text read once from context's catalogue; it is given no parent
 * here, so the caller has to place it.
 */
#include "ui/scaffold/tool_back_button.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/round_icon_button.h"

#include <utility>

namespace orvel {

RoundIconButton* toolBackButton(const QWidget* context, std::function<void()> onBack, int size)
{
    auto* back = new RoundIconButton(KitIcon::chevronBack, catalogueOf(context)->uiBackTooltip(), std::move(onBack),
                                     false, size);
    back->setObjectName(QStringLiteral("toolScaffoldBack"));
    return back;
}

} // namespace orvel
