#pragma once
// Window tests start past the legal card and the onboarding: before the
// services are built, the preferences they will read say that the current
// terms are accepted and the tour has been seen, and the legal document is
// looked for on a closed loopback port, so no check leaves the machine.
#include "core/preference_store.h"
#include "scope/app_services.h"
#include "screens/onboarding/onboarding_state.h"
#include "services/platform/legal_service.h"

#include "support/offline_addresses.h"
#include "support/run_task.h"

namespace orvel::testing {

inline void passTheGates(AppServicesOptions& options)
{
    options.legalDomain = closedLegalDomain();
    PreferenceStore preferences(options.preferencesFolder);
    runTask(preferences.setString(QString::fromLatin1(LegalService::acceptedVersionKey), LegalService::lowestVersion));
    runTask(preferences.setBool(QString::fromLatin1(OnboardingState::seenKey), true));
    runTask(preferences.setBool(QString::fromLatin1(OnboardingState::editSeenKey), true));
    runTask(preferences.flush());
}

} // namespace orvel::testing
