#pragma once
// Style builders views call directly: monospaced captions, heavy headlines,
// hard unblurred shadows and desktop captions. Each has a form over a theme
// and one over a widget (which reads the widget's theme).
#include "ui/theme/orvel_theme.h"

#include <QList>
#include <QPointF>

#include <optional>

class QPainter;
class QPainterPath;
class QWidget;

namespace orvel {

struct MonoStyleOptions {
    std::optional<QColor> color = std::nullopt;
    double letterSpacing = 0.6;
    double size = 11;
    int weight = 500;
};

struct BoxShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;
    double spreadRadius = 0;
    bool operator==(const BoxShadow&) const = default;
};

struct HardShadowOptions {
    std::optional<QColor> color = std::nullopt;
    double offset = 3;
};

struct DeskLabelOptions {
    std::optional<QColor> color = std::nullopt;
    double size = 11;
};

// "JetBrainsMono" at line height 1.3, colour or else inkMuted.
TextStyle monoStyle(const OrvelTheme& theme, MonoStyleOptions options = {});
TextStyle monoStyle(const QWidget* context, MonoStyleOptions options = {});

// Weight 800, letter spacing -0.04 x size, line height 0.95, colour or else
// ink; "MarkupInter" under the desktop theme, else "BricolageGrotesque".
TextStyle heroStyle(const OrvelTheme& theme, double size, std::optional<QColor> color = {});
TextStyle heroStyle(const QWidget* context, double size, std::optional<QColor> color = {});

// One shadow without blur, colour or else the set's shadow (transparent under
// the desktop theme), offset (offset, offset).
QList<BoxShadow> hardShadow(const OrvelTheme& theme, HardShadowOptions options = {});
QList<BoxShadow> hardShadow(const QWidget* context, HardShadowOptions options = {});

// monoStyle at weight 600, letter spacing 0.8, colour or else the palette's muted.
TextStyle deskLabel(const OrvelTheme& theme, DeskLabelOptions options = {});
TextStyle deskLabel(const QWidget* context, DeskLabelOptions options = {});

// Paints hard shadows of a shape (blur is not drawn: these shadows have none).
void paintShadows(QPainter& painter, const QPainterPath& shape, const QList<BoxShadow>& shadows);

} // namespace orvel

