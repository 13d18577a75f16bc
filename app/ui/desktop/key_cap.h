#pragma once
// The drawing of a keyboard key beside a hint: a box with corner radius 5 and
// a 1-wide border, 2 wide at the bottom, holding the label in 11-point
// JetBrainsMono (line height 1.5) or, when an icon is given, the icon at 12.5
// with the label as its screen-reader text. Colours follow the desktop palette.
#include "ui/kit/kit_icon.h"

#include <QString>
#include <QWidget>

namespace orvel {

// The key label of the command palette's shortcut.
QString commandPaletteKeys();

class KeyCap : public QWidget {
    Q_OBJECT
public:
    explicit KeyCap(QString label, KitIcon icon = KitIcon::none, QWidget* parent = nullptr);

    const QString& label() const { return _label; }
    bool showsIcon() const { return _icon != KitIcon::none; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;

    QString _label;
    KitIcon _icon;
};

} // namespace orvel
