/*
 * Picks the line break a text is to be written with and turns text into one byte per character;
 * the two functions share no state.
 */
#include "services/office/text_encoding.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"

namespace orvel {

QString detectEol(QStringView text)
{
    qsizetype crlf = 0;
    qsizetype lf = 0;
    qsizetype cr = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                ++crlf;
                // Step over the LF, so that the pair is not counted again as a lone LF.
                ++i;
            } else {
                ++cr;
            }
        } else if (text[i] == u'\n') {
            ++lf;
        }
    }
    if (crlf > 0 && crlf >= lf && crlf >= cr) {
        return QStringLiteral("\r\n");
    }
    if (cr > lf) {
        return QStringLiteral("\r");
    }
    return QStringLiteral("\n");
}

QByteArray encodeLegacyText(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        // Surrogate halves lie above 0xFF too, so an emoji is refused as a whole.
        if (c.unicode() > 0xFF) {
            throw AppException(currentL10n()->editErrLegacySave());
        }
        bytes.append(char(c.unicode()));
    }
    return bytes;
}

} // namespace orvel
