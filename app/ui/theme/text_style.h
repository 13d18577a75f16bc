#pragma once
// Text styles of the type scale and of the style builders. Sizes and letter
// spacing are logical pixels; lineHeight is a multiple of the size (0 = the
// font's own). Weights are CSS-style 100..900, which Qt 6 uses as well.
#include <QColor>
#include <QFont>
#include <QString>

namespace orvel {

struct TextStyle {
    QString family;
    double size = 14;
    int weight = 400;
    double letterSpacing = 0;
    double lineHeight = 0;
    QColor color;
    bool italic = false;

    // The Qt font of this style. The weight selects the matching static
    // instance of the shipped families (Qt 6.4 cannot set a "wght" axis).
    QFont font() const;

    TextStyle withColor(const QColor& c) const;
    TextStyle withFamily(const QString& f) const;
    TextStyle withSize(double s) const;

    // Interpolates size, spacing, line height and colour; takes the other's
    // family and weight from t >= 0.5.
    TextStyle lerp(const TextStyle& other, double t) const;

    bool operator==(const TextStyle&) const = default;
};

#define ORVEL_TEXT_STYLES(X)                                                                       \
    X(displayLarge) X(displayMedium) X(displaySmall) X(headlineLarge) X(headlineMedium)            \
    X(headlineSmall) X(titleLarge) X(titleMedium) X(titleSmall) X(bodyLarge) X(bodyMedium)         \
    X(bodySmall) X(labelLarge) X(labelMedium) X(labelSmall)

// The fifteen styles of the type scale.
struct TextTheme {
#define ORVEL_DECLARE_STYLE(name) TextStyle name;
    ORVEL_TEXT_STYLES(ORVEL_DECLARE_STYLE)
#undef ORVEL_DECLARE_STYLE

    TextTheme lerp(const TextTheme& other, double t) const;
    bool operator==(const TextTheme&) const = default;
};

// Point size for a size in logical pixels (Qt fonts take points or whole pixels).
double pointSizeForPixels(double pixels);

} // namespace orvel
