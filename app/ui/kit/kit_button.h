#pragma once
// A small painted button of the kit: an icon and a label, either tonal (a
// muted fill) or text (transparent until hovered). Drawn from the theme's
// roles, so it looks the same whether or not the application style sheet is
// installed.
#include "ui/kit/kit_icon.h"

#include <QAbstractButton>

#include <functional>

namespace orvel {

class KitButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { tonal, text };

    KitButton(Kind kind, KitIcon icon, const QString& label, std::function<void()> onTap = {},
              QWidget* parent = nullptr);

    Kind kind() const { return _kind; }
    KitIcon icon() const { return _icon; }
    double iconBox() const { return _iconBox; }
    // The icon's square, 18 unless a caller's design asks for another.
    void setIconBox(double size);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Kind _kind;
    KitIcon _icon;
    double _iconBox = 18;
};

} // namespace orvel
