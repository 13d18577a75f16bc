#include "screens/pdf/labeled_field.h"

#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace orvel {

LabeledField::LabeledField(const QString& label, const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new KitLabel(label, kit::smallStyle));
    _field = new QLineEdit(text);
    _field->setAccessibleName(label);
    _field->setMinimumHeight(40);
    column->addWidget(_field);
}

} // namespace orvel
