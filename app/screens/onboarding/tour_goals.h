#pragma once
// The goals the tour's first page offers, each with its icon, label and the
// tools it stands for, and the store of the user's picks under
// "onboarding_goals_v1" (the goals' names, in declaration order; the cloud
// backup of settings copies the list as it stands). Sets of goals are
// ordered lists without repeats. Main thread only.
#include "models/app_tool.h"
#include "ui/kit/kit_icon.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

class AppLocalizations;
class PreferenceStore;

enum class TourGoal { compress, mergeSplit, scan, convert, sign, office, photos, protect };

QString toString(TourGoal goal);
std::optional<TourGoal> tourGoalFromString(const QString& name);

struct TourGoalInfo {
    // Every value in declaration order.
    static const QList<TourGoal>& all();
    // The values that keep at least one tool the platform offers.
    static QList<TourGoal> offered();
    static KitIcon icon(TourGoal goal);
    static QString label(TourGoal goal, const AppLocalizations& l10n);
    // The tools the goal stands for, offered or not, in the toolkit page's order.
    static QList<ToolId> toolIds(TourGoal goal);
};

class TourGoals {
public:
    static constexpr const char* preferenceKey = "onboarding_goals_v1";

    // The stored goals in declaration order; names of no goal and repeats
    // are passed over, and a value that is no list reads as none.
    static QCoro::Task<QList<TourGoal>> load(PreferenceStore* preferences);
    // Writes the names of the given goals in declaration order, followed by
    // the stored names this version does not know (a newer one's goals).
    static QCoro::Task<void> save(PreferenceStore* preferences, QList<TourGoal> goals);
    // The offered tools of the goals (compress, merge and split, and sign for
    // none) in declaration order, each once, at its first place.
    static QList<AppTool> toolsFor(const QList<TourGoal>& goals);
};

} // namespace orvel
