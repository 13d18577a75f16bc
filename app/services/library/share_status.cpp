/*
 * Maps a share status to its stored name, its library folder and its translated label. Stored
 * names go both ways through one table, so writing and reading cannot drift apart. Folders and
 * labels are separate switches, so a new status needs an entry in all three places.
 */
#include "services/library/share_status.h"

#include "core/enum_names.h"
#include "l10n/app_localizations.h"

namespace orvel {

namespace {

// Saved records hold these texts: after a change to one, older records no longer match it and
// ShareRecord::fromMap reads them as sent.
constexpr auto shareStatusNames = enumNames<ShareStatus>({
    {ShareStatus::sent, "sent"}, {ShareStatus::received, "received"}, {ShareStatus::needsSignature, "needsSignature"},
    {ShareStatus::signed_, "signed"}, {ShareStatus::completed, "completed"},
});

} // namespace

QString toString(ShareStatus status)
{
    const char* name = shareStatusNames.name(status);
    return QLatin1String(name ? name : "sent");
}

std::optional<ShareStatus> shareStatusFromString(const QString& name)
{
    return shareStatusNames.fromString(name);
}

QString folderOf(ShareStatus status)
{
    switch (status) {
    case ShareStatus::sent:
        return QStringLiteral("Shared/Sent");
    case ShareStatus::received:
        return QStringLiteral("Shared/Received");
    case ShareStatus::needsSignature:
        return QStringLiteral("Shared/Needs Signature");
    case ShareStatus::signed_:
        return QStringLiteral("Shared/Signed");
    case ShareStatus::completed:
        return QStringLiteral("Shared/Completed");
    }
    return QStringLiteral("Shared/Sent");
}

// needsSignature takes the pending text. A value outside the enum gives an empty label, while
// folderOf falls back to the sent folder.
QString label(ShareStatus status, const AppLocalizations& l10n)
{
    switch (status) {
    case ShareStatus::sent:
        return l10n.modelShareStatusSent();
    case ShareStatus::received:
        return l10n.modelShareStatusReceived();
    case ShareStatus::needsSignature:
        return l10n.modelShareStatusPending();
    case ShareStatus::signed_:
        return l10n.modelShareStatusSigned();
    case ShareStatus::completed:
        return l10n.modelShareStatusCompleted();
    }
    return {};
}

} // namespace orvel
