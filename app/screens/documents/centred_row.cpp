/*
 * Builds the row without a parent, so the caller has to add it to a layout or widget that takes
 * ownership of it.
 */
#include "screens/documents/centred_row.h"

#include <QHBoxLayout>

namespace orvel {

QHBoxLayout* centredRow(const QList<QWidget*>& widgets, int spacing)
{
    auto* row = new QHBoxLayout;
    if (spacing >= 0) {
        row->setSpacing(spacing);
    }
    row->addStretch(1);
    for (QWidget* widget : widgets) {
        row->addWidget(widget);
    }
    row->addStretch(1);
    return row;
}

} // namespace orvel
