#pragma once
// The printed layouts of the four kinds on PageFlow: the invoice, the resume
// with its tinted side column, and the letter with the cover-letter or the
// formal sender header. Every heading comes from PageFlow::label, so a field
// "label." + key replaces the English fallback.
#include "services/templates/page_flow.h"
#include "services/templates/template_document.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orvel {

// The pages of a filled template (46-point margins, white pages). Fails with
// the page limit's AppException, after releasing every page.
QList<TemplatePageDrawing> layoutTemplate(TemplateKind kind, const TemplateData& data, const TemplateStyle& style);

// Blocks of consecutive non-blank lines (trimmed); blank lines end a block.
QList<QStringList> templateEntries(const QString& text);
// "0" for NaN or an infinity, whole numbers without a fraction (2), others
// in their shortest form (2.5).
QString templateNumberText(double value);

} // namespace orvel
