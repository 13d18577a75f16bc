#pragma once
// The desktop's text scaling. On Linux it reaches Qt as the screen's logical
// dots per inch (the desktop's font DPI, Xft.dpi or QT_FONT_DPI), which
// grows point-sized text and nothing else; 96 is no scaling.
#include <optional>

class QWidget;

namespace orvel {

// The factor for the widget's screen (the primary one without a widget).
double platformTextScale(const QWidget* widget = nullptr);

// Large-text mode: text of size 14 comes out larger than 20.
bool largeTextInEffect(const QWidget* widget = nullptr);

// Sets the factor the two above give, for a desktop whose scaling Qt cannot
// see and for tests; nullopt goes back to the screen's.
void overrideTextScale(std::optional<double> scale);

} // namespace orvel
