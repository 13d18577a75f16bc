/*
 * Paints a push button whose icon and label stand side by side at a known gap. The frame, the icon
 * and the label are drawn in three steps, the icon and label at places worked out by
 * placeIconBesideLabel, which is plain geometry and needs no widget. A button lacking either icon
 * or text is left whole to the style.
 */
#include "ui/kit/icon_label_button.h"

#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace orvel {

namespace kit {

// In a box 100 wide, an icon of 16, a gap of 4 and a label of 50 make 70, so centred they start at
// 15: icon 15 to 31, label 35 to 85. Right to left, mirroring gives icon 69 to 85 and label 15 to
// 65.
IconLabelPlace placeIconBesideLabel(const QRectF& box, QSizeF iconSize, double labelWidth, double gap,
                                    Qt::LayoutDirection direction, bool centred)
{
    // A label wider than the room left is cut to it, and a box too narrow for the icon and gap
    // gives it no width rather than a negative one.
    const double room = std::max(0.0, box.width() - iconSize.width() - gap);
    const double label = std::min(labelWidth, room);
    const double whole = iconSize.width() + gap + label;
    const double start = centred ? box.left() + (box.width() - whole) / 2 : box.left();
    // Placed left to right, then mirrored within box.
    IconLabelPlace place;
    place.icon = QRectF(start, box.center().y() - iconSize.height() / 2, iconSize.width(), iconSize.height());
    place.label = QRectF(start + iconSize.width() + gap, box.top(), label, box.height());
    if (direction == Qt::RightToLeft) {
        const auto mirrored = [&box](const QRectF& r) {
            return QRectF(box.left() + box.right() - r.right(), r.top(), r.width(), r.height());
        };
        place.icon = mirrored(place.icon);
        place.label = mirrored(place.label);
    }
    return place;
}

} // namespace kit

IconLabelButton::IconLabelButton(const QString& label, QWidget* parent) : QPushButton(label, parent) {}

IconLabelButton::IconLabelButton(const QIcon& icon, const QString& label, QWidget* parent)
    : QPushButton(icon, label, parent)
{
}

void IconLabelButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    paintBesideIcon(painter, option);
}

void IconLabelButton::paintBesideIcon(QStylePainter& painter, QStyleOptionButton option) const
{
    if (option.icon.isNull() || option.text.isEmpty()) {
        painter.drawControl(QStyle::CE_PushButton, option);
        return;
    }
    // The style draws the frame and the text, placed here beside the icon.
    QStyleOptionButton frame = option;
    // Text and icon are both taken out of the copy, or the style would draw them a second time at
    // its own places.
    frame.text.clear();
    frame.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, frame);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // Measured with the mnemonic flag, so the ampersand that marks a shortcut key does not count
    // as width.
    const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, option.text);
    const int spacing = 4; // as QPushButton's size hint counts it
    const kit::IconLabelPlace place = kit::placeIconBesideLabel(QRectF(contents), QSizeF(option.iconSize),
                                                                textSize.width(), spacing, option.direction);
    const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : hasFocus() ? QIcon::Active : QIcon::Normal;
    option.icon.paint(&painter, place.icon.toAlignedRect(), Qt::AlignCenter, mode,
                      isChecked() ? QIcon::On : QIcon::Off);
    QStyleOptionButton label = option;
    label.icon = QIcon();
    // Rounded outwards to whole pixels, so a fractional place does not shave the label's edge.
    label.rect = place.label.toAlignedRect();
    painter.drawControl(QStyle::CE_PushButtonLabel, label);
}

} // namespace orvel
