#include "ui/kit/column_box.h"

#include <QVBoxLayout>
#include <QWidget>

namespace orvel {

QWidget* columnBox(const QList<QWidget*>& rows, int spacing)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* row : rows) {
        layout->addWidget(row);
    }
    return box;
}

} // namespace orvel
