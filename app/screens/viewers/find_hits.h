#pragma once
// The in-document search of the viewers: the query taken literally and
// matched ignoring case by simple (one character to one) Unicode case
// folding, left to right, matches not overlapping. At most 5,000 hits are
// kept per search.
#include <QList>
#include <QString>
#include <QStringView>

#include <utility>

namespace orvel {

inline constexpr int maxViewerHits = 5000;

using FoundRange = std::pair<int, int>; // start, end (exclusive), UTF-16 offsets

// At most limit hits; none for an empty query.
QList<FoundRange> findHits(QStringView text, QStringView query, int limit = maxViewerHits);

} // namespace orvel
