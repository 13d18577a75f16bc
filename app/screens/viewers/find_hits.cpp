#include "screens/viewers/find_hits.h"

namespace orvel {

QList<FoundRange> findHits(QStringView text, QStringView query, int limit)
{
    QList<FoundRange> hits;
    if (query.isEmpty() || limit <= 0) {
        return hits;
    }
    // Qt folds one UTF-16 unit to one, so offsets in the folded text are
    // offsets in the text.
    const QString folded = text.toString().toCaseFolded();
    const QString needle = query.toString().toCaseFolded();
    qsizetype at = 0;
    while (hits.size() < limit) {
        const qsizetype found = folded.indexOf(needle, at);
        if (found < 0) {
            break;
        }
        hits.append({int(found), int(found + needle.size())});
        at = found + needle.size();
    }
    return hits;
}

} // namespace orvel
