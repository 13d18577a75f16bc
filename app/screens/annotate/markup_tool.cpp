/*
 * Maps tools to shapes and slider values to page-width fractions, and holds the live state that
 * the editor's layers share. Its setters emit only when the value differs, so they can be called
 * repeatedly without causing repaints.
 */
#include "screens/annotate/markup_tool.h"

#include <algorithm>

namespace orvel {

std::optional<ShapeKind> shapeKindOf(MarkupTool tool)
{
    switch (tool) {
    case MarkupTool::line:
        return ShapeKind::line;
    case MarkupTool::arrow:
        return ShapeKind::arrow;
    case MarkupTool::rectangle:
        return ShapeKind::rectangle;
    case MarkupTool::ellipse:
        return ShapeKind::ellipse;
    default:
        return std::nullopt;
    }
}

const QList<quint32>& markupPalette()
{
    static const QList<quint32> palette{0xFF111111, 0xFFE11D48, 0xFFEA580C, 0xFFCA8A04,
                                        0xFF16A34A, 0xFF0891B2, 0xFF1D4ED8, 0xFF7C3AED};
    return palette;
}

quint32 withAlpha(quint32 color, int alpha)
{
    // Alpha sits in the top byte: 0xFF1D4ED8 with alpha 128 becomes 0x801D4ED8.
    return (color & 0x00FFFFFFu) | (quint32(std::clamp(alpha, 0, 255)) << 24);
}

double penWidthFor(double value)
{
    return value * 0.02 + 0.002;
}

double highlighterWidthFor(double value)
{
    return value * 0.04 + 0.01;
}

double shapeWidthFor(double value)
{
    return value * 0.02 + 0.002;
}

double shapeWidthValueOf(double strokeWidth)
{
    // The inverse of shapeWidthFor(): a width of 0.012 gives 0.5, and widths outside 0.002 to
    // 0.022 land on an end of the slider.
    return std::clamp((strokeWidth - 0.002) / 0.02, 0.0, 1.0);
}

double eraserRadiusFor(double value)
{
    return value * 0.05 + 0.01;
}

void MarkupLiveState::setPreview(MarkupObjectPtr object)
{
    // Compares pointers, so a new object with equal content still emits.
    if (object == _preview) {
        return;
    }
    _preview = std::move(object);
    emit previewChanged();
}

void MarkupLiveState::setEditingId(std::optional<QString> id)
{
    if (id == _editingId) {
        return;
    }
    _editingId = std::move(id);
    emit editingChanged();
}

void MarkupLiveState::setErasing(QSet<QString> ids)
{
    if (ids == _erasing) {
        return;
    }
    _erasing = std::move(ids);
    emit erasingChanged();
}

} // namespace orvel
