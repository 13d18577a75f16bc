#pragma once
// A round button on the surface colour with a border, the hard shadow while
// enabled, the icon at 20 and an optional badge dot at the top end.
#include "ui/kit/kit_icon.h"

#include <QAbstractButton>

#include <optional>

namespace orvel {

class RoundIconButton : public QAbstractButton {
    Q_OBJECT
public:
    RoundIconButton(KitIcon icon, const QString& tooltip, std::function<void()> onTap = {}, bool badge = false,
                    int size = 44, std::optional<QColor> iconColor = std::nullopt, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitIcon _icon;
    bool _badge;
    int _size;
    std::optional<QColor> _iconColor;
};

} // namespace orvel
