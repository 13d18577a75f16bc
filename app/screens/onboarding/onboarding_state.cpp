#include "screens/onboarding/onboarding_state.h"

#include "core/preference_store.h"

namespace orvel {

QCoro::Task<TourMode> OnboardingState::mode(PreferenceStore* preferences)
{
    const QString seen = QString::fromLatin1(seenKey);
    if (!preferences->getBool(seen).value_or(false)) {
        if (preferences->getInt(QString::fromLatin1(toolRunsKey)).value_or(0) <= 0) {
            co_return TourMode::full;
        }
        co_await preferences->setBool(seen, true);
    }
    co_return preferences->getBool(QString::fromLatin1(editSeenKey)).value_or(false) ? TourMode::none
                                                                                      : TourMode::whatsNew;
}

QCoro::Task<void> OnboardingState::markSeen(PreferenceStore* preferences)
{
    co_await preferences->setBool(QString::fromLatin1(seenKey), true);
    co_await preferences->setBool(QString::fromLatin1(editSeenKey), true);
}

} // namespace orvel
