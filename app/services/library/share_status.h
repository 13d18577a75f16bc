#pragma once
// What happened to a document kept in a "Shared/" folder. Stored by name;
// each status has its own library folder.
#include <QString>

#include <optional>

namespace orvel {

class AppLocalizations;

enum class ShareStatus { sent, received, needsSignature, signed_, completed };

QString toString(ShareStatus status);
// Unknown names give none.
std::optional<ShareStatus> shareStatusFromString(const QString& name);
// The library folder key of the status ("Shared/Sent", ...).
QString folderOf(ShareStatus status);
QString label(ShareStatus status, const AppLocalizations& l10n);

} // namespace orvel
