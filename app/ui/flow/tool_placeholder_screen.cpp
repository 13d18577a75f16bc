#include "ui/flow/tool_placeholder_screen.h"

#include "ui/catalogue_of.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/mono_label.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/navigation/navigator.h"

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

ToolPlaceholderScreen::ToolPlaceholderScreen(AppTool tool, QWidget* parent) : QWidget(parent), _tool(tool)
{
    setObjectName(QStringLiteral("ToolPlaceholderScreen"));
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 28);
    layout->setSpacing(12);
    auto* back = new QPushButton(l10n.uiBackTooltip());
    back->setObjectName(QStringLiteral("placeholder-back"));
    back->setProperty("orvelButton", QStringLiteral("text"));
    connect(back, &QPushButton::clicked, this, [this] { popPageIfCurrent(this); });
    layout->addWidget(back, 0, Qt::AlignLeading);
    layout->addStretch(1);
    layout->addWidget(new ToolIconBadge(KitIcon::tool, tool.category, 64), 0, Qt::AlignHCenter);
    layout->addWidget(new KitLabel(tool.title(l10n), [](const QWidget* w) { return kit::titleStyle(w, true); }, 1,
                                   Qt::AlignHCenter | Qt::AlignVCenter));
    layout->addWidget(new KitLabel(tool.subtitle(l10n), kit::smallStyle, 2, Qt::AlignHCenter | Qt::AlignVCenter));
    layout->addWidget(new MonoLabel(l10n.tourTagSoon()), 0, Qt::AlignHCenter);
    layout->addStretch(2);
}

void ToolPlaceholderScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kit::roles(this).background);
}

} // namespace orvel
