#pragma once
// Icon and label side by side, together, in either direction. Right to left
// Qt's styles set a push button's label at the far edge of its box from the
// icon (the trailing alignment is mirrored once more by the painter), and a
// painted button that places its icon from the left and its label with a
// leading alignment strands the label the same way: every button that shows
// an icon beside its label places the two with placeIconBesideLabel, or is an
// IconLabelButton.
#include <QPushButton>
#include <QRectF>
#include <QSizeF>

class QStyleOptionButton;
class QStylePainter;

namespace orvel {

namespace kit {

struct IconLabelPlace {
    QRectF icon;
    QRectF label;
};

// Where an icon of iconSize and a label labelWidth wide stand in box, gap
// apart, the icon first in reading order (on the right right to left), the
// two centred in box, or from its leading edge when centred is false. A label
// too wide for what the icon leaves gets what is left.
IconLabelPlace placeIconBesideLabel(const QRectF& box, QSizeF iconSize, double labelWidth, double gap,
                                    Qt::LayoutDirection direction, bool centred = true);

} // namespace kit

// A push button (style sheet, kinds, icon as any QPushButton) that draws its
// icon and label together in its middle.
class IconLabelButton : public QPushButton {
    Q_OBJECT
public:
    explicit IconLabelButton(const QString& label, QWidget* parent = nullptr);
    IconLabelButton(const QIcon& icon, const QString& label, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Paints option's frame, then its icon and its text (lines split at "\n") beside it.
    void paintBesideIcon(QStylePainter& painter, QStyleOptionButton option) const;
};

} // namespace orvel
