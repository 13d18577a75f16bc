/*
 * Turns a job's stored title or summary into the text to show for a given language at display
 * time, without changing the job itself.
 */
#include "services/jobs/job_display_title.h"

#include "l10n/app_localizations.h"
#include "models/app_tool.h"

#include <memory>
#include <vector>

namespace orvel {

namespace {

const std::vector<std::unique_ptr<AppLocalizations>>& everyCatalogue()
{
    // Built on first use and then kept, since a title lookup may walk every catalogue.
    static const auto catalogues = [] {
        std::vector<std::unique_ptr<AppLocalizations>> all;
        for (const Locale& locale : AppLocalizations::appLocales()) {
            all.push_back(lookupAppLocalizations(locale));
        }
        return all;
    }();
    return catalogues;
}

} // namespace

QString jobDisplayTitle(const Job& job, const AppLocalizations& l10n)
{
    if (!job.toolId) {
        return job.title;
    }
    const AppTool& tool = AppTool::byId(*job.toolId);
    // The stored title carries no language mark, so it is compared with the tool's name in each
    // locale; no match means it is custom text.
    for (const auto& catalogue : everyCatalogue()) {
        if (tool.title(*catalogue) == job.title) {
            return tool.title(l10n);
        }
    }
    return job.title;
}

std::optional<QString> jobDisplaySummary(const Job& job, const AppLocalizations& l10n)
{
    if (job.summaryPhrase) {
        return job.summaryPhrase(l10n);
    }
    return job.summary;
}

} // namespace orvel
