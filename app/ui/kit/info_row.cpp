#include "ui/kit/info_row.h"

#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"

#include <QHBoxLayout>
#include <QLabel>

namespace orvel {

InfoRow::InfoRow(const QString& label, const QString& value, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 7, 0, 7);
    row->setSpacing(0);
    auto* name = new KitLabel(label, kit::smallStyle);
    name->setFixedWidth(110);
    row->addWidget(name, 0, Qt::AlignTop);
    _value = new QLabel(value);
    _value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _value->setWordWrap(true);
    row->addWidget(_value, 1);
}

} // namespace orvel
