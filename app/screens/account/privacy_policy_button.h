#pragma once
// "Privacy policy" as a text button that opens the maker's privacy page in
// the external browser through the platform's URL launcher. When nothing can
// open it, the error dialog gives the address to open by hand.
#include "ui/kit/kit_button.h"

namespace orvel {

class PrivacyPolicyButton : public KitButton {
    Q_OBJECT
public:
    explicit PrivacyPolicyButton(QWidget* parent = nullptr);

private:
    void open();
};

} // namespace orvel
