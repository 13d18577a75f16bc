/*
 * Builds the scrolling bottom sheet of the edit bar, with its glyphs and icon buttons.
 * ScrollingSheet nests a body column in a centred wrapper inside a scroll area, and answers Qt's
 * height questions from that wrapper. Icon colours are read at each paint from the palette or the
 * theme, so none is stored. sheetIconButton passes its private button class through
 * dressSheetButton, and sheetButtonIcon finds the icon again by recognising that class.
 */
#include "screens/editors/edit_sheet_parts.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/centered_column.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

namespace orvel {

namespace {

// Room for the drag handle above the body, and below it.
constexpr int topRoom = 22;
constexpr int bottomRoom = 20;
constexpr int sideRoom = 20;
constexpr int iconSide = 18;

// Setting the ratio before painting lets the painter work in 18 by 18 logical units: at ratio 2
// the pixmap holds 36 by 36 device pixels.
QPixmap iconPixmap(KitIcon icon, const QColor& color, double ratio, bool rightToLeft)
{
    QPixmap pixmap(QSize(iconSide, iconSide) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paintKitIcon(p, icon, QRectF(0, 0, iconSide, iconSide), color, rightToLeft);
    return pixmap;
}

// A sheet button whose icon is painted in the text colour the style sheet
// gives the button's state, at every paint.
class IconSheetButton : public QPushButton {
public:
    IconSheetButton(KitIcon icon, const QString& label) : QPushButton(label), _icon(icon)
    {
        setIconSize(QSize(iconSide, iconSide));
        // Holds the room for the icon in the size hint; painted over below.
        setIcon(QIcon(iconPixmap(icon, Qt::black, 1, false)));
    }
    KitIcon kitIcon() const { return _icon; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        // Only the option gets the coloured icon. Calling setIcon here would ask for another
        // repaint from within the paint.
        option.icon = QIcon(iconPixmap(_icon, ink, devicePixelRatioF(), layoutDirection() == Qt::RightToLeft));
        p.drawControl(QStyle::CE_PushButton, option);
    }

private:
    KitIcon _icon;
};

} // namespace

ScrollingSheet::ScrollingSheet(QWidget* parent) : EditorSheet(parent)
{
    // The top margin lies outside the scroll area, so the body never scrolls over the drag handle,
    // which EditorSheet paints from y 6 to 10.
    auto* outer = kit::column(this, {0, topRoom, 0, 0}, 0);
    _scroll = new QScrollArea;
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("SheetBody"));
    _column = kit::column(body, {sideRoom, 0, sideRoom, bottomRoom}, 10);
    // The side margins are added to the limit, 560 + 2 * 20 = 600, so that the content itself can
    // reach 560.
    _centred = new CenteredColumn(body, maxBodyWidth + 2 * sideRoom, false);
    _scroll->setWidget(_centred);
    outer->addWidget(_scroll);
}

int ScrollingSheet::heightForWidth(int width) const
{
    // bottomRoom is already part of the body column's margins; only the room above the scroll area
    // is missing.
    return topRoom + _centred->heightForWidth(width);
}

QSize ScrollingSheet::sizeHint() const
{
    const int width = maxBodyWidth + 2 * sideRoom;
    return {width, heightForWidth(width)};
}

bool ScrollingSheet::closeIfCurrent(QVariant result)
{
    Route* route = Route::of(this);
    if (!route || !route->isCurrent() || !route->navigator()) {
        return false;
    }
    route->navigator()->remove(route, std::move(result));
    return true;
}

SheetGlyph::SheetGlyph(KitIcon icon, int size, ColorOf color, QWidget* parent)
    : QWidget(parent), _icon(icon), _color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SheetGlyph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintKitIcon(p, _icon, QRectF(rect()), _color(kit::colorsFor(this)), layoutDirection() == Qt::RightToLeft);
}

QPushButton* sheetIconButton(KitIcon icon, const QString& label, const char* kind, const QString& key)
{
    return dressSheetButton(new IconSheetButton(icon, kit::asWritten(label)), kind, key);
}

KitIcon sheetButtonIcon(const QPushButton* button)
{
    // The class has no Q_OBJECT, so qobject_cast could not tell it apart. A null button also ends
    // up as none.
    const auto* shown = dynamic_cast<const IconSheetButton*>(button);
    return shown ? shown->kitIcon() : KitIcon::none;
}

} // namespace orvel
