#pragma once
// A large action key: enabled with a tap action and not busy, lit when
// enabled or busy. Lit: the selection colour (primary) or the highlight fill,
// with the hard shadow offset by 4; unlit: the canvas colour. A title and an
// optional subtitle, then a trailing mark (the icon, or a spinner while
// busy). Announced as one button labelled with the title and subtitle.
#include "ui/kit/kit_icon.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace orvel {

struct SlabOptions {
    QString title;
    std::optional<QString> subtitle;
    std::function<void()> onTap;
    bool primary = false;
    bool busy = false;
    KitIcon icon = KitIcon::arrowForward;
    int height = 64;
};

class Slab : public QAbstractButton {
    Q_OBJECT
public:
    explicit Slab(SlabOptions options, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isLit() const { return isEnabled() || _options.busy; }
    bool isBusy() const { return _options.busy; }
    bool hasShadow() const { return isLit(); }
    QColor fillColor() const;
    QColor textColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    SlabOptions _options;
    QVariantAnimation* _turn;
};

} // namespace orvel
