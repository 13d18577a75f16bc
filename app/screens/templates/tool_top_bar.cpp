/*
 * Builds the bar and decides at that moment whether it has a back button; a later change in the
 * navigator's stack does not add or remove one.
 */
#include "screens/templates/tool_top_bar.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/round_icon_button.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QHBoxLayout>
#include <QWidget>

namespace orvel {

QWidget* toolTopBar(QWidget* screen, QWidget* title, const QString& backName, std::function<void()> onBack)
{
    auto* bar = new QWidget;
    auto* row = kit::row(bar, {16, 10, 16, 10}, 12);
    // A screen without a route, or a route without a navigator, counts as unable to pop, and
    // onBack is then dropped unused.
    if (Route* route = Route::of(screen); route && route->navigator() && route->navigator()->canPop()) {
        auto* back =
            new RoundIconButton(KitIcon::chevronBack, l10nOf(screen).uiBackTooltip(), std::move(onBack), false, 40);
        back->setObjectName(backName);
        row->addWidget(back);
    }
    row->addWidget(title, 1);
    return bar;
}

} // namespace orvel
