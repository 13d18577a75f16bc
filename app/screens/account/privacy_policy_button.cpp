/*
 * A text button that opens the privacy policy through the URL launcher plugin. A press looks up
 * the services afresh, and a failure to open ends in an error dialog.
 */
#include "screens/account/privacy_policy_button.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "core/plugin_registry.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/platform/legal_service.h"
#include "services/plugins/url_launcher_plugin.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"

#include <QPointer>

namespace orvel {

// The label is taken from currentL10n() because the widget does not exist yet while its base's
// arguments are evaluated.
PrivacyPolicyButton::PrivacyPolicyButton(QWidget* parent)
    : KitButton(Kind::text, KitIcon::openInNew, currentL10n()->acctPrivacyPolicy(), {}, parent)
{
    setObjectName(QStringLiteral("privacyPolicyButton"));
    setIconBox(16);
    connect(this, &QAbstractButton::clicked, this, &PrivacyPolicyButton::open);
}

// The address is tested before the launcher is called. A refused address, a missing plugin
// registry or launcher, and an openUrl() that returns false all lead to the same error dialog.
void PrivacyPolicyButton::open()
{
    AppServices& services = AppScope::of(this);
    LegalService* legal = services.legal();
    const QString address = legal->privacyUrl();
    UrlLauncherPlugin* launcher =
        services.plugins() ? services.plugins()->pluginAs<UrlLauncherPlugin>(QString::fromLatin1(UrlLauncherPlugin::channel))
                           : nullptr;
    // Only the maker's own pages are opened, as the settings' privacy row does.
    if (legal->isOrvelUrl(address) && launcher && launcher->openUrl(QUrl(address))) {
        return;
    }
    const QPointer<QWidget> self(this);
    [[maybe_unused]] auto shown = showErrorDialog(
        self, std::make_exception_ptr(AppException(catalogueOf(this)->fixPrivacyOpenFailed())));
}

} // namespace orvel
