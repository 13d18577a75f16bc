#pragma once
// Hands the account pages to the screens that open them: the settings
// screen's account section builds its account, security and deletion pages
// and stores the e-mail opt-in through these.

namespace orvel {

void registerAccountScreens();

} // namespace orvel
