#include "l10n/joined_line.h"

#include "l10n/message_rules.h"

namespace orvel::l10n {

QString joinIsolated(const QString& localeCode, const QStringList& parts, const QString& separator)
{
    if (!isRightToLeftLocale(localeCode)) {
        return parts.join(separator);
    }
    QStringList isolated;
    isolated.reserve(parts.size());
    for (const QString& part : parts) {
        isolated << isolate(part);
    }
    // Isolates give a line no direction of its own: the mark gives it one.
    return QChar(0x200F) + isolated.join(separator);
}

} // namespace orvel::l10n
