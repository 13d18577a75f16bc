#pragma once
// A square of the tool's category colour with corners of radius 12, a border
// and the icon at half the size in near-black.
#include "models/app_tool.h"
#include "models/tool_category.h"
#include "ui/kit/kit_icon.h"

#include <QWidget>

namespace orvel {

// The kit's line icon that stands for a tool: its category's glyph.
KitIcon toolKitIcon(const AppTool& tool);

class ToolIconBadge : public QWidget {
    Q_OBJECT
public:
    ToolIconBadge(KitIcon icon, ToolCategory category, int size = 48, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitIcon _icon;
    ToolCategory _category;
    int _size;
};

} // namespace orvel
