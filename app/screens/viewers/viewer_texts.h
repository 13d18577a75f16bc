#pragma once
// Viewer texts that follow a change of language while the viewer is open.
#include "ui/catalogue_of.h"
#include "ui/kit/label_text.h"
#include "ui/kit/language_change.h"

#include <QAbstractButton>

namespace orvel {

// Keeps a button's tooltip, which is also its accessible name, in the
// language on screen; text gives it from a catalogue.
template <typename Text>
void keepTooltip(QAbstractButton* button, Text text)
{
    whenLanguageChanges(button, [button, text] {
        kit::setToolTipText(button, text(*catalogueOf(button)));
        button->setAccessibleName(button->toolTip());
    });
}

} // namespace orvel
