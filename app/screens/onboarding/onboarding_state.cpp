#include "screens/onboarding/onboarding_state.h"

#include "core/preference_store.h"

#include <utility>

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
    // Both changes are made before either write is awaited: the tour marks
    // itself seen as it closes and nobody waits for that, so the store may be
    // gone by the time the first write is done. The writes still land in
    // this order.
    auto tour = preferences->setBool(QString::fromLatin1(seenKey), true);
    auto whatsNew = preferences->setBool(QString::fromLatin1(editSeenKey), true);
    co_await std::move(tour);
    co_await std::move(whatsNew);
}

} // namespace orvel
