#include "ui/kit/placeholder_page.h"

#include "ui/catalogue_of.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/mono_label.h"

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

PlaceholderPage::PlaceholderPage(QString title, QWidget* parent)
    : PlaceholderPage(PlaceholderPageOptions{std::move(title), std::nullopt, nullptr, {}}, parent)
{
}

PlaceholderPage::PlaceholderPage(PlaceholderPageOptions options, QWidget* parent)
    : QWidget(parent), _title(std::move(options.title))
{
    setObjectName(QStringLiteral("PlaceholderPage"));
    const auto catalogue = catalogueOf(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 28);
    layout->setSpacing(12);
    if (options.onBack) {
        auto* back = new QPushButton(catalogue->uiBackTooltip());
        back->setObjectName(QStringLiteral("placeholder-back"));
        back->setProperty("orvelButton", QStringLiteral("text"));
        connect(back, &QPushButton::clicked, this, [onBack = std::move(options.onBack)] { onBack(); });
        layout->addWidget(back, 0, Qt::AlignLeading);
    }
    layout->addStretch(1);
    if (options.badge != nullptr) {
        layout->addWidget(options.badge, 0, Qt::AlignHCenter);
    }
    layout->addWidget(new KitLabel(_title, [](const QWidget* w) { return kit::titleStyle(w, true); }, 1,
                                   Qt::AlignHCenter | Qt::AlignVCenter));
    if (options.subtitle) {
        layout->addWidget(new KitLabel(*options.subtitle, kit::smallStyle, 2, Qt::AlignHCenter | Qt::AlignVCenter));
    }
    layout->addWidget(new MonoLabel(catalogue->tourTagSoon()), 0, Qt::AlignHCenter);
    layout->addStretch(2);
}

void PlaceholderPage::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kit::roles(this).background);
}

} // namespace orvel
