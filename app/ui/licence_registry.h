#pragma once
// The licence registry that the licences page reads: sources added at start
// produce their entries lazily, only when the page asks. Entries of the plain
// text kind split their text into paragraphs at line breaks.
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvel {

struct LicenceEntry {
    QStringList packages;
    QStringList paragraphs;
};

// A lazily produced sequence: next() gives the following entry, or false at
// the end. A consumer that stops asking reads nothing further.
using LicenceSource = std::function<std::function<bool(LicenceEntry&)>()>;

class LicenceRegistry {
public:
    static void addSource(LicenceSource source);
    // Walks every source in order; stop by returning false from visit.
    // A source that fails (a missing asset) throws out of here.
    static void collect(const std::function<bool(const LicenceEntry&)>& visit);
    static int sourceCount();
    static void clearForTests();
};

// The whole text of an asset, read once and answered from a cache after;
// throws OperationError when it cannot be read.
QString loadAssetString(const QString& asset);
int assetStringReads();

} // namespace orvel
