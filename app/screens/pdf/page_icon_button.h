#pragma once
// A round icon button of the page screens, drawn like the kit's round icon
// buttons, with one of the page icons.
#include "screens/pdf/page_icons.h"

#include <QAbstractButton>

#include <functional>

namespace orvel {

class PageIconButton : public QAbstractButton {
    Q_OBJECT
public:
    PageIconButton(
        PageIcon icon, const QString& tooltip, std::function<void()> onTap, int size = 44, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    PageIcon icon() const { return _icon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PageIcon _icon;
    int _size;
};

} // namespace orvel
