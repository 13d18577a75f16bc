#pragma once
// The value texts and the step count of the sliders on the PDF tool screens.
#include "ui/kit/labeled_slider.h"

class QWidget;

namespace orvel::sliderValues {

// Steps fine enough that a slider "without steps" moves freely.
inline constexpr int continuous = 1000;

// 0.25 → "25%".
std::optional<QString> percent(double value);
// -30 → "-30°".
std::optional<QString> degrees(double value);
// 12.4 → "12 pt" in the catalogue of context's window.
LabeledSlider::Formatter points(const QWidget* context);

} // namespace orvel::sliderValues
