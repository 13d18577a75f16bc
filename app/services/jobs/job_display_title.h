#pragma once
// The title a job is shown under. A tool's job is stored under its tool's
// name in the language of the day it ran; it is shown in the language on
// screen now. Any other title (one a screen made up) stays as given.
#include "services/jobs/job.h"

#include <QString>

namespace orvel {

class AppLocalizations;

QString jobDisplayTitle(const Job& job, const AppLocalizations& l10n);
// The job's summary in the language on screen where its phrase is known (a
// job of this run), else as it was stored.
std::optional<QString> jobDisplaySummary(const Job& job, const AppLocalizations& l10n);

} // namespace orvel
