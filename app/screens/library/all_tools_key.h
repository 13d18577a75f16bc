#pragma once
// The last key of the document screen's tool grid: the number of tools on
// offer for the file, in the accent colours; a tap runs its action (the tool
// launcher with the file). Enter on the focused key taps it too.
#include "ui/kit/key_button.h"

#include <functional>

namespace orvel {

class AllToolsKey : public KeyButton {
    Q_OBJECT
public:
    AllToolsKey(int toolCount, std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvel
