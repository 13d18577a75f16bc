#pragma once
// The starting layouts of a new Create document: blank, or a report, flyer
// or letter filled with sample blocks in the catalogue's language, on the
// paper the user chose. Fresh block ids every time; nothing is stored.
#include "services/create/create_document.h"

namespace orvel {

class AppLocalizations;

enum class CreateStart { blank, report, flyer, letter };

QString toString(CreateStart start);

CreateDocument startingDocument(CreateStart start, TemplatePaper paper, const AppLocalizations& localizations);

// Today's local date as year-month-day with two-digit month and day.
QString createToday();

} // namespace orvel
