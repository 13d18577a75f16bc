#pragma once
// The last built-in passport preset the user chose, kept in the preference
// store ("passport_last_preset", the preset's name) so that the next visit
// starts with it. Custom sizes are never stored. A failing store is never
// the user's problem: loading gives nothing and saving does nothing. Main
// thread only.
#include "services/passport/passport_preset.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace orvel {

class PreferenceStore;

inline constexpr const char* lastPassportPresetKey = "passport_last_preset";

// The stored name; none when missing, not a string, or unreadable. Turn it
// back into a preset with PassportPreset::byName.
std::optional<QString> loadLastPassportPreset(const PreferenceStore* preferences);
QCoro::Task<void> saveLastPassportPreset(PreferenceStore* preferences, PassportPreset preset);

} // namespace orvel
