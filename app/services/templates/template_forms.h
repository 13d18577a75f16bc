#pragma once
// The fixed forms of the four kinds (which fields each has, in which
// sections) and what a saved template keeps of a filled form.
#include "services/templates/template_document.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace orvel {

// One field of a template's form: its catalogue key, how many lines it
// takes, its hint and whether it holds a number.
struct TemplateFormField {
    QString key;
    int lines = 1;
    QString hint; // "", "lines" or "entries"
    bool numeric = false;
};

struct TemplateSection {
    QString key;
    QList<TemplateFormField> fields;
};

// The sections of kind in form order.
const QList<TemplateSection>& templateForm(TemplateKind kind);

enum class TemplateKeep { details, look, terms, customer };

// The field keys part covers for kind (look covers the style, no fields).
QStringList keepGroup(TemplateKind kind, TemplateKeep part);

// The fields of data that the parts in keep cover and that are not blank
// (stored untrimmed), the invoice number always; line items only for an
// invoice that keeps its customer.
TemplateData keepOnly(TemplateKind kind, const TemplateData& data, const QList<TemplateKeep>& keep);

// The characters an amount input lets through: digits, ".", "," and "-".
const QRegularExpression& amountInputFilter();

} // namespace orvel
