/*
 * Lays out a placeholder for a screen with nothing to show, as one centred column between two
 * equal stretches. The constructor builds everything once; only the icon tile paints itself,
 * reading its colours at each paint. An empty message or a null action adds no row, so neither
 * leaves a gap.
 */
#include "ui/kit/empty_state.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"

#include <QPainter>
#include <QVBoxLayout>

namespace orvel {

namespace {

class IconTile : public QWidget {
public:
    // The box is painted 72 wide, which leaves 3 pixels right and below for the shadow, as a child
    // widget cannot paint outside its own rectangle.
    explicit IconTile(KitIcon icon) : _icon(icon) { setFixedSize(75, 75); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const kit::Roles r = kit::roles(this);
        kit::paintBox(p, QRectF(0, 0, 72, 72), kit::radius(this, 20), r.surface, r.rule, kit::borderWidth(this),
                      kit::shadow(this));
        paintKitIcon(p, _icon, QRectF(20, 20, 32, 32), r.body);
    }

private:
    KitIcon _icon;
};

} // namespace

EmptyState::EmptyState(KitIcon icon, const QString& title, const QString& message, QWidget* action, QWidget* parent)
    : QWidget(parent), _hasMessage(!message.isEmpty())
{
    auto* layout = kit::column(this, {28, 28, 28, 28}, 10);
    layout->addStretch();
    layout->addWidget(new IconTile(icon), 0, Qt::AlignHCenter);
    layout->addWidget(new KitLabel(title, [](const QWidget* w) { return kit::titleStyle(w); }, 2, Qt::AlignCenter));
    if (_hasMessage) {
        layout->addWidget(new KitLabel(message, kit::smallStyle, 4, Qt::AlignCenter));
    }
    if (action) {
        // These 6 add to the column's spacing of 10 and give the 16 above the action.
        layout->addSpacing(6);
        layout->addWidget(action, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
}

} // namespace orvel
