#pragma once
// The request of the templates tool's PDF: a plain value built once when the
// user saves, from the form as it stands then, and handed to its runner
// (template_pdf_runners.h), which knows no window.
#include "services/templates/template_document.h"

#include <QString>

#include <optional>

namespace orvel {

struct TemplatePdfRequest {
    // The longest name a PDF of a template gets, in characters.
    static constexpr int nameLength = 60;

    TemplateKind kind = TemplateKind::invoice;
    // The trimmed fields that are not empty and the rows that say something.
    TemplateData data;
    TemplateStyle style;
    // The kind's name in the catalogue on screen (the start of the PDF's name).
    QString kindName;
    // The saved template the form was filled from, whose use is counted.
    std::optional<QString> templateId;

    // The kind's name and the invoice's number, the resume's name or the
    // letter's subject, at most nameLength characters, trimmed, without
    // ".pdf". It stays as written: it is the PDF's title, and the file's name
    // is made safe where the file is made.
    static QString nameFor(const QString& kindName, TemplateKind kind, const TemplateData& data);
    QString name() const { return nameFor(kindName, kind, data); }
};

} // namespace orvel
