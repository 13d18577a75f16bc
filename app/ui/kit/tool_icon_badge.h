#pragma once
// A square of the tool's category colour with corners of radius 12, a border
// and the icon at half the size in near-black.
#include "models/app_tool.h"
#include "models/tool_category.h"
#include "ui/kit/kit_icon.h"

#include <QWidget>

#include <optional>

namespace orvel {

// The kit glyph drawn for an icon name of the tool catalogue ("call_merge");
// nothing for a name the kit ships no glyph for.
std::optional<KitIcon> toolGlyph(const QString& iconName);

// The kit's line icon that stands for a tool: the glyph its catalogue entry
// names, or its category's for a name without one.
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
