/*
 * Keeps at most one StatusLine in its column by emptying the layout before adding the next.
 */
#include "screens/account/status_slot.h"

#include "screens/account/status_line.h"
#include "ui/kit/box_layout.h"

#include <QVBoxLayout>

namespace orvel {

StatusSlot::StatusSlot(int bottomMargin, QWidget* parent) : QWidget(parent)
{
    kit::column(this, {0, 0, 0, bottomMargin});
}

void StatusSlot::setMessage(const std::optional<QString>& message, bool isError)
{
    while (QLayoutItem* item = layout()->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted.
        delete item->widget();
        delete item;
    }
    if (message) {
        layout()->addWidget(new StatusLine(*message, isError));
    }
}

} // namespace orvel
