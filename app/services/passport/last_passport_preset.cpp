#include "services/passport/last_passport_preset.h"

#include "core/preference_store.h"

namespace orvel {

std::optional<QString> loadLastPassportPreset(const PreferenceStore* preferences)
{
    if (!preferences) {
        return std::nullopt;
    }
    return preferences->getString(QString::fromLatin1(lastPassportPresetKey));
}

QCoro::Task<void> saveLastPassportPreset(PreferenceStore* preferences, PassportPreset preset)
{
    if (!preferences || preset.name.startsWith(QLatin1String(PassportPreset::customPrefix))) {
        co_return;
    }
    try {
        // Whether the file was written does not matter to the caller.
        auto written = preferences->setString(QString::fromLatin1(lastPassportPresetKey), preset.name);
        co_await written;
    } catch (...) {
        // a remembered choice: the photo was made either way
    }
}

} // namespace orvel
