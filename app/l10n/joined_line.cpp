#include "l10n/joined_line.h"

#include "l10n/message_rules.h"

namespace orvel::l10n {

LinePart words(const QString& text)
{
    LinePart part(text);
    part.catalogue = true;
    return part;
}

QString joinIsolated(const QString& localeCode, const QList<LinePart>& parts, const QString& separator)
{
    QStringList isolated;
    isolated.reserve(parts.size());
    if (!isRightToLeftLocale(localeCode)) {
        for (const LinePart& part : parts) {
            isolated << part.text;
        }
        return isolated.join(separator);
    }
    for (const LinePart& part : parts) {
        isolated << (part.catalogue ? isolateWords(localeCode, part.text) : isolate(part.text));
    }
    // Isolates give a line no direction of its own: the mark gives it one.
    return QChar(0x200F) + isolated.join(separator);
}

} // namespace orvel::l10n
