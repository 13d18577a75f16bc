/*
 * Connects the account pages to the settings screen by assigning factories and an opt-in coroutine
 * to its shared hooks. Registration creates no page; each call of a page hook makes a new one
 * without a parent.
 */
#include "screens/account/account_screens.h"

#include "screens/account/account_screen.h"
#include "screens/account/account_security_screen.h"
#include "screens/account/delete_account_screen.h"
#include "screens/settings/settings_screen.h"
#include "services/account/auth_service.h"

namespace orvel {

namespace {

// With a null service the task completes normally and stores nothing.
QCoro::Task<void> storeMarketingOptIn(AuthService* auth, bool value)
{
    if (!auth) {
        co_return;
    }
    QCoro::Task<void> stored = auth->setMarketingOptIn(value);
    co_await std::move(stored);
}

} // namespace

void registerAccountScreens()
{
    SettingsAccountHooks& hooks = settingsAccountHooks();
    hooks.account = [](AuthService* auth) -> QWidget* { return new AccountScreen(auth); };
    hooks.security = [](AuthService* auth) -> QWidget* { return new AccountSecurityScreen(auth); };
    hooks.deleteAccount = [](AuthService* auth) -> QWidget* { return new DeleteAccountScreen(auth); };
    hooks.setMarketingOptIn = storeMarketingOptIn;
}

} // namespace orvel
