#pragma once
// For a page that starts on its first show and reads its data again when the
// user comes back to it: first runs on the first show; again runs on a show
// after the page was covered (hidden while its window stayed up, as by a
// route above it), not after the window itself was hidden.
#include <QWidget>

#include <functional>

namespace orvel {

void whenBackOnTop(QWidget* page, std::function<void()> first, std::function<void()> again);

} // namespace orvel
