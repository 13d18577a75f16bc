#pragma once
// The tinted square that stands for a tool in the desktop's tool lists: the
// icon at 0.62 of the side in the category's tint, on a square of that tint
// at opacity 0.20 (dark palette) or 0.13 (light) with corners of 0.27 of the
// side. Decoration only: hidden from screen readers.
#include "models/tool_category.h"
#include "ui/kit/kit_icon.h"

#include <QWidget>

namespace orvel {

class ToolIconSquare : public QWidget {
    Q_OBJECT
public:
    ToolIconSquare(KitIcon icon, ToolCategory category, int size, QWidget* parent = nullptr);

    double iconSide() const { return 0.62 * _size; }
    double cornerRadius() const { return 0.27 * _size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitIcon _icon;
    ToolCategory _category;
    int _size;
};

} // namespace orvel
