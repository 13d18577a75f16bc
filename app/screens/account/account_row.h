#pragma once
// A full-width row of the account page, at least 58 high with a divider
// below: the icon (20; error colour when destructive, else muted), 14 of
// space, the label (weight 500) and a chevron (18, muted). Clicking runs onTap.
#include "ui/kit/kit_icon.h"

#include <QAbstractButton>

#include <functional>

namespace orvel {

class AccountRow : public QAbstractButton {
    Q_OBJECT
public:
    AccountRow(KitIcon icon, const QString& label, std::function<void()> onTap, bool destructive = false,
               QWidget* parent = nullptr);
    bool destructive() const { return _destructive; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitIcon _icon;
    bool _destructive;
};

} // namespace orvel
