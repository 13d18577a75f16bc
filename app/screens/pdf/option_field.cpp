/*
 * Stacks a label over a row in which the field takes the spare width and a suffix, if given, keeps
 * its own.
 */
#include "screens/pdf/option_field.h"

#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace orvel {

OptionField::OptionField(QLineEdit* field, const QString& label, const QString& suffix, QWidget* parent)
    : QWidget(parent), _field(field)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new KitLabel(label, kit::smallStyle));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(field, 1);
    if (!suffix.isEmpty()) {
        row->addWidget(new KitLabel(suffix, kit::bodyStyle));
    }
    column->addLayout(row);
    // The visible label is a separate widget, so assistive tools get the field's name from here.
    field->setAccessibleName(label);
}

} // namespace orvel
