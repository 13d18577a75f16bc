#pragma once
// A pill with corners of radius 10 in the colour at 18 % (dark) or 12 %
// (light) opacity: an icon (14) and the text upper-cased in bold mono.
#include "ui/kit/kit_icon.h"

#include <QWidget>

namespace orvel {

class StatusPill : public QWidget {
    Q_OBJECT
public:
    StatusPill(const QString& text, QColor color, KitIcon icon = KitIcon::none, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The text ends in an ellipsis when short of room: the pill can shrink
    // to its icon and a few letters.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    QColor _color;

private:
    QString _text;
    KitIcon _icon;
};

// "Processed on this device" with a lock, in the on-device colour.
class OnDevicePill : public StatusPill {
    Q_OBJECT
public:
    explicit OnDevicePill(const QString& text, QWidget* parent = nullptr);
    static OnDevicePill* create(const QWidget* context, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvel
