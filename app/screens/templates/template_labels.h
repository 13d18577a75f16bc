#pragma once
// The small shared texts and colours of the template screens: kind names,
// hints and default accents, accent names, form section titles, field labels
// and the sample text the look step previews fonts with. Texts come from the
// catalogue given.
#include "services/templates/template_document.h"

#include <QColor>
#include <QList>
#include <QString>

namespace orvel {

class AppLocalizations;

// The accent a new document of kind starts with.
QRgb templateKindColor(TemplateKind kind);
// The accents the look step offers, in order.
const QList<QRgb>& templateAccentColours();

QString templateKindName(const AppLocalizations& l10n, TemplateKind kind);
QString templateKindHint(const AppLocalizations& l10n, TemplateKind kind);
// Blue, orange, green, purple and red by their exact value; every other
// colour is named black.
QString templateColourName(const AppLocalizations& l10n, QRgb colour);
// The title of a form section; an unknown key is returned as it is.
QString templateSectionTitle(const AppLocalizations& l10n, const QString& key);
// The label of a form field; an unknown key is returned as it is.
QString templateFieldLabel(const AppLocalizations& l10n, TemplateKind kind, const QString& key);
// The first line of the first name-like field that is not blank, else the
// first item description that is not blank (trimmed), else fallback.
QString templateSampleText(const TemplateData& data, const QString& fallback);

} // namespace orvel
