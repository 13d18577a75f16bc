/*
 * Keeps the registered licence sources and a cache of asset texts in process-wide state. collect
 * pulls entries one at a time and hands them to the visitor, so a source does no work for entries
 * that are not asked for. There is no locking, so callers must not use these functions from
 * several threads at once.
 */
#include "ui/licence_registry.h"

#include "core/operation_error.h"
#include "ui/app_assets.h"

#include <QFile>
#include <QHash>

#include <stdexcept>

namespace orvel {

namespace {

QList<LicenceSource>& sources()
{
    static QList<LicenceSource> list;
    return list;
}

QHash<QString, QString>& assetCache()
{
    static QHash<QString, QString> cache;
    return cache;
}

int reads = 0;

} // namespace

void LicenceRegistry::addSource(LicenceSource source)
{
    sources().append(std::move(source));
}

void LicenceRegistry::collect(const std::function<bool(const LicenceEntry&)>& visit)
{
    for (const LicenceSource& source : sources()) {
        auto next = source();
        // One entry is reused for the whole source, so next must set both fields or values of the
        // previous entry remain.
        LicenceEntry entry;
        while (next(entry)) {
            if (!visit(entry)) {
                // Ends the whole walk, so the sources after this one are not even started.
                return;
            }
        }
    }
}

int LicenceRegistry::sourceCount()
{
    return static_cast<int>(sources().size());
}

void LicenceRegistry::clearForTests()
{
    sources().clear();
    assetCache().clear();
    reads = 0;
}

QString loadAssetString(const QString& asset)
{
    auto& cache = assetCache();
    if (auto it = cache.constFind(asset); it != cache.constEnd()) {
        return *it;
    }
    QFile file(assetPath(asset));
    if (!file.open(QIODevice::ReadOnly)) {
        throw OperationError("Unable to load asset: " + asset);
    }
    // Counts actual file reads; answers from the cache and failed opens leave it unchanged. A
    // failure is not cached, so the next call tries the file again.
    ++reads;
    const QString text = QString::fromUtf8(file.readAll());
    cache.insert(asset, text);
    return text;
}

int assetStringReads()
{
    return reads;
}

} // namespace orvel
