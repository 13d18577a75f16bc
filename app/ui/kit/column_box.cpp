/*
 * Stacks the given rows, in list order, in a new parentless box that becomes their parent through
 * its layout.
 */
#include "ui/kit/column_box.h"
#include "ui/kit/box_layout.h"

#include <QVBoxLayout>
#include <QWidget>

namespace orvel {

QWidget* columnBox(const QList<QWidget*>& rows, int spacing)
{
    auto* box = new QWidget;
    auto* layout = kit::column(box, {}, spacing);
    for (QWidget* row : rows) {
        layout->addWidget(row);
    }
    return box;
}

} // namespace orvel
