#pragma once
// The home's quick actions, computed from its recent files (newest first):
// compress the largest PDF when it is at least 5 MiB, merge, and sign the
// newest PDF (or open signing empty without one).
#include "models/tool_id.h"
#include "services/library/storage_service.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvel {

class AppLocalizations;

struct QuickAction {
    ToolId tool;
    QString title;
    QString subtitle;
    std::optional<QString> file;
};

inline constexpr qint64 quickCompressBytes = 5242880;

QList<QuickAction> quickActionsFor(const QList<LibraryFile>& files, const AppLocalizations& l10n);

} // namespace orvel
