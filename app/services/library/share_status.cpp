#include "services/library/share_status.h"

#include "l10n/app_localizations.h"

namespace orvel {

QString toString(ShareStatus status)
{
    switch (status) {
    case ShareStatus::sent:
        return QStringLiteral("sent");
    case ShareStatus::received:
        return QStringLiteral("received");
    case ShareStatus::needsSignature:
        return QStringLiteral("needsSignature");
    case ShareStatus::signed_:
        return QStringLiteral("signed");
    case ShareStatus::completed:
        return QStringLiteral("completed");
    }
    return QStringLiteral("sent");
}

std::optional<ShareStatus> shareStatusFromString(const QString& name)
{
    for (ShareStatus s : {ShareStatus::sent, ShareStatus::received, ShareStatus::needsSignature, ShareStatus::signed_,
                          ShareStatus::completed}) {
        if (toString(s) == name) {
            return s;
        }
    }
    return std::nullopt;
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
