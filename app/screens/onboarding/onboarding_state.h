#pragma once
// Whether the onboarding has been seen, in two preference flags that only
// ever become true: "onboarding_seen_v1" (the full tour, or no need for it)
// and "onboarding_edit_seen_v450" (the page on what is new). A flag of
// another type reads as absent and is replaced by the next write; the run
// count "growth_tool_runs_v1" the job system keeps is only read. Main thread only.
#include <QCoroTask>

namespace orvel {

class PreferenceStore;

enum class TourMode { full, whatsNew, none };

class OnboardingState {
public:
    static constexpr const char* seenKey = "onboarding_seen_v1";
    static constexpr const char* editSeenKey = "onboarding_edit_seen_v450";
    static constexpr const char* toolRunsKey = "growth_tool_runs_v1";

    // full for a user who has neither seen the tour nor run a tool; a user
    // who ran tools is marked as having seen it; then whatsNew until the
    // page on what is new has been seen, and none after.
    static QCoro::Task<TourMode> mode(PreferenceStore* preferences);
    // Sets both flags, the tour's first. Both changes are made at the call;
    // the task may outlive the store.
    static QCoro::Task<void> markSeen(PreferenceStore* preferences);
};

} // namespace orvel
