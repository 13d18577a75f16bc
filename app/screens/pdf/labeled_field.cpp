/*
 * Stacks a label over an editable line, and sets a suffix beside that line when one is given.
 */
#include "screens/pdf/labeled_field.h"

#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace orvel {

LabeledField::LabeledField(const QString& label, const QString& text, const QString& suffix, QWidget* parent)
    : QWidget(parent)
{
    auto* column = kit::column(this, {}, 6);
    column->addWidget(new KitLabel(label, kit::smallStyle));
    _field = new QLineEdit(text);
    // Gives assistive tools the label's text, since the label is a separate widget.
    _field->setAccessibleName(label);
    _field->setMinimumHeight(40);
    // Without a suffix the field goes straight into the column.
    if (suffix.isEmpty()) {
        column->addWidget(_field);
        return;
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(_field, 1);
    row->addWidget(new KitLabel(suffix, kit::bodyStyle));
    column->addLayout(row);
}

} // namespace orvel
