/*
 * Lays out a title over a "Soon" label and paints the page background itself.
 */
#include "ui/workspace/placeholder_page.h"

#include "ui/catalogue_of.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/mono_label.h"

#include <QPainter>
#include <QVBoxLayout>

namespace orvel {

PlaceholderPage::PlaceholderPage(QString title, QWidget* parent) : QWidget(parent), _title(std::move(title))
{
    setObjectName(QStringLiteral("PlaceholderPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 28);
    layout->setSpacing(12);
    // Spare height is split one part above to two below, so the text sits higher than the middle.
    layout->addStretch(1);
    layout->addWidget(new KitLabel(_title, [](const QWidget* w) { return kit::titleStyle(w, true); }, 1,
                                   Qt::AlignHCenter | Qt::AlignVCenter));
    layout->addWidget(new MonoLabel(catalogueOf(this)->tourTagSoon()), 0, Qt::AlignHCenter);
    layout->addStretch(2);
}

void PlaceholderPage::paintEvent(QPaintEvent*)
{
    // The colour is looked up at each paint, not stored, so a repaint picks up the current one.
    QPainter(this).fillRect(rect(), kit::roles(this).background);
}

} // namespace orvel
