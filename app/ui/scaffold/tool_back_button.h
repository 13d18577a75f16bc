#pragma once
// The back button that leads a tool screen's header: a round chevron in the
// reading direction, labelled with the catalogue's back text, that runs
// onBack. Every tool screen's header makes it here, so all of them look and
// read alike. Main thread only.
#include "ui/kit/round_icon_button.h"

#include <functional>

class QWidget;

namespace orvel {

// Made with context's catalogue, size logical pixels wide and high.
RoundIconButton* toolBackButton(const QWidget* context, std::function<void()> onBack, int size = 48);

} // namespace orvel
