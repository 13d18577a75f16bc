/*
 * Paints placeholder rows and stacks them in a column wrapped in a Pulse. The list hides its inner
 * structure from assistive tools and presents itself as a single static text.
 */
#include "ui/kit/skeleton_tile.h"

#include "l10n/app_localizations.h"
#include "ui/catalogue_of.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/pulse.h"

#include <QPainter>
#include <QVBoxLayout>

namespace orvel {

SkeletonTile::SkeletonTile(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(48);
}

void SkeletonTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor c = kit::roles(this).placeholder;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double r = kit::radius(this, 10);
    // The bars start 60 in: the 48 square and a gap of 12. At width 360, rest is 300 and the first
    // bar 180 wide, so it starts at 60, or right to left at 120, ending 12 short of the square at
    // 312.
    const double x = rtl ? 0 : 60;
    const double rest = width() - 60;
    kit::paintBox(p, QRectF(rtl ? width() - 48 : 0, 0, 48, 48), r, c, {}, 0);
    const double w1 = rest * 0.6, w2 = rest * 0.35;
    kit::paintBox(p, QRectF(rtl ? rest - w1 : x, 8, w1, 14), r, c, {}, 0);
    kit::paintBox(p, QRectF(rtl ? rest - w2 : x, 30, w2, 10), r, c, {}, 0);
}

SkeletonList::SkeletonList(int count, bool shrinkWrap, QWidget* parent) : QWidget(parent)
{
    auto* inner = new QWidget;
    auto* column = kit::column(inner, {}, 12);
    for (int i = 0; i < count; ++i) {
        column->addWidget(new SkeletonTile);
    }
    if (!shrinkWrap) {
        // The stretch takes up spare height, so the tiles stay together at the top.
        column->addStretch();
    }
    auto* layout = kit::column(this, {});
    layout->addWidget(new Pulse(inner));
    setAccessibleName(catalogueOf(parent ? parent : this)->uiLoading());
    kit::setAccessibleRole(this, QAccessible::StaticText);
    kit::setAccessibleLeaf(this);
}

} // namespace orvel
