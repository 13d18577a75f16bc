#pragma once
// The annotate editor's tool strip and the option panels of the current tool
// or the selected object, with the colour row they share. None holds state:
// each is built from the editor's values and reports every change through
// its callbacks; an action that is not given shows disabled. Main thread only.
#include "screens/annotate/markup_tool.h"
#include "services/markup/markup_objects.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QSlider;

namespace orvel {

class MarkupToolStrip : public QWidget {
    Q_OBJECT
public:
    // Horizontal in a window narrower than 600, else vertical.
    static Qt::Orientation axisFor(const QWidget* context);

    MarkupToolStrip(Qt::Orientation axis, MarkupTool tool, std::function<void(MarkupTool)> onTool,
                    std::function<void()> onUndo, std::function<void()> onRedo, std::function<void()> onDelete,
                    QWidget* parent = nullptr);
    // The button of a tool, or of "undo", "redo" and "delete".
    QAbstractButton* buttonFor(MarkupTool tool) const;
    QAbstractButton* buttonNamed(const QString& name) const;
};

class PaletteRow : public QWidget {
    Q_OBJECT
public:
    PaletteRow(quint32 selected, std::function<void(quint32)> onPick, int alpha = 255, QWidget* parent = nullptr);
};

using MarkupSliderEnd = std::function<void(double)>;

class MarkupPenOptions : public QWidget {
    Q_OBJECT
public:
    MarkupPenOptions(quint32 color, double width, std::function<void(quint32)> onColor,
                     std::function<void(double)> onWidth, QWidget* parent = nullptr);
};

class MarkupEraserOptions : public QWidget {
    Q_OBJECT
public:
    MarkupEraserOptions(double size, std::function<void(double)> onSize, QWidget* parent = nullptr);
};

struct MarkupShapeOptionValues {
    quint32 strokeColor = 0;
    double thickness = 0;
    quint32 fillColor = 0;
    bool dashed = false;
    bool filled = false;
    bool canFill = false;
    std::function<void(quint32)> onStrokeColor;
    std::function<void(double)> onThickness;
    std::function<void(quint32)> onFillColor;
    std::function<void(bool)> onFilled;
    std::function<void(bool)> onDashed;
    MarkupSliderEnd onThicknessEnd;
};

class MarkupShapeOptions : public QWidget {
    Q_OBJECT
public:
    explicit MarkupShapeOptions(MarkupShapeOptionValues values, QWidget* parent = nullptr);
};

class MarkupTextOptions : public QWidget {
    Q_OBJECT
public:
    MarkupTextOptions(MarkupTextStyle style, std::function<void(MarkupTextStyle)> onStyle, bool showBackground,
                      QWidget* parent = nullptr);
};

class MarkupImageOptions : public QWidget {
    Q_OBJECT
public:
    MarkupImageOptions(double opacity, std::function<void(double)> onOpacity, MarkupSliderEnd onOpacityEnd,
                       QWidget* parent = nullptr);
};

struct MarkupTableOptionActions {
    std::function<void()> onAddRow;
    std::function<void()> onAddColumn;
    std::function<void()> onDeleteRow;
    std::function<void()> onDeleteColumn;
};

class MarkupTableOptions : public QWidget {
    Q_OBJECT
public:
    MarkupTableOptions(std::shared_ptr<const TableMarkup> table,
                       std::function<void(std::shared_ptr<const TableMarkup>)> onTable,
                       MarkupTableOptionActions actions, QWidget* parent = nullptr);
};

class MarkupLinkOptions : public QWidget {
    Q_OBJECT
public:
    MarkupLinkOptions(std::shared_ptr<const LinkMarkup> link, std::function<void()> onEdit, QWidget* parent = nullptr);
    // The target text: the value, "Page n" for page links (0 when not a number).
    static QString targetText(const LinkMarkup& link, const QWidget* context);
};

} // namespace orvel
