/*
 * Rounds a picture's width on screen up to a bucket and looks for a decode of that bucket. On a
 * miss, imageFor calls load, which marks the key as pending and decodes in a thread pool job. The
 * finished handler, back on the cache's own thread, clears the key and hands the image to store,
 * which limits how many sizes a name keeps.
 */
#include "ui/markup/markup_image_cache.h"

#include "services/markup/markup_image.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <cmath>
#include <cstdlib>

namespace orvel {

namespace {

std::optional<QImage> decodeIfFound(std::optional<QString> file, int bucket)
{
    return file ? decodeMarkupImage(*file, bucket) : std::nullopt;
}

} // namespace

MarkupImageCache::MarkupImageCache(Resolver resolver, QObject* parent) : QObject(parent), _resolver(std::move(resolver))
{
}

int MarkupImageCache::bucketFor(double width) const
{
    // Rounding up keeps the decode at least as wide as the box until the cap applies: width 300 at
    // ratio 2 gives 600, so bucket 640. Width 1990 at ratio 1 rounds to 2048 and is cut to 2000.
    const double scaled = std::ceil(width * devicePixelRatio / 128) * 128;
    return int(std::clamp(scaled, 128.0, 2000.0));
}

std::optional<QImage> MarkupImageCache::imageFor(const ImageMarkup& markup, QSizeF size)
{
    if (_disposed) {
        return std::nullopt;
    }
    const int bucket = bucketFor(markup.rect.width() * size.width());
    const QList<Loaded> loaded = _images.value(markup.image);
    for (const Loaded& entry : loaded) {
        if (entry.bucket == bucket) {
            return entry.image;
        }
    }
    if (!_pending.contains(keyOf(markup.image, bucket))) {
        load(markup.image, bucket);
    }
    const Loaded* nearest = nullptr;
    for (const Loaded& entry : loaded) {
        if (!nearest || std::abs(entry.bucket - bucket) < std::abs(nearest->bucket - bucket)) {
            nearest = &entry;
        }
    }
    return nearest ? std::optional<QImage>(nearest->image) : std::nullopt;
}

void MarkupImageCache::load(const QString& name, int bucket)
{
    const QString key = keyOf(name, bucket);
    _pending.insert(key);
    auto* watcher = new QFutureWatcher<std::optional<QImage>>(this);
    // Connected before setFuture, so a job that ends at once still reports.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, name, bucket, key]() {
        watcher->deleteLater();
        // A failed load is tried again at the next lookup.
        _pending.remove(key);
        std::optional<QImage> image = watcher->result();
        if (image && !_disposed) {
            store(name, bucket, std::move(*image));
            emit changed();
        }
    });
    // The resolver runs here on the calling thread; the worker does just the decode.
    watcher->setFuture(QtConcurrent::run(decodeIfFound, _resolver ? _resolver(name) : std::nullopt, bucket));
}

void MarkupImageCache::store(const QString& name, int bucket, QImage image)
{
    QList<Loaded>& list = _images[name];
    list.removeIf([bucket](const Loaded& entry) { return entry.bucket == bucket; });
    list.append(Loaded{bucket, std::move(image)});
    while (list.size() > 3) {
        // Distances are taken from the bucket just stored, so that entry stays. With 128, 640 and
        // 1280 held, storing 1408 drops 128.
        qsizetype farthest = 0;
        for (qsizetype i = 1; i < list.size(); ++i) {
            if (std::abs(list.at(i).bucket - bucket) > std::abs(list.at(farthest).bucket - bucket)) {
                farthest = i;
            }
        }
        list.removeAt(farthest);
    }
}

QList<int> MarkupImageCache::bucketsOf(const QString& name) const
{
    QList<int> out;
    for (const Loaded& entry : _images.value(name)) {
        out.append(entry.bucket);
    }
    return out;
}

void MarkupImageCache::dispose()
{
    _disposed = true;
    _images.clear();
    _pending.clear();
}

} // namespace orvel
