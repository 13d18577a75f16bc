#include "ui/kit/page_render_cache.h"

#include "services/pdf/pdf_service.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent>

namespace orvel {

namespace {

QImage decodePng(QByteArray png)
{
    QImage image;
    image.loadFromData(png, "PNG");
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QCoro::Task<std::optional<QImage>> renderImage(PdfService* pdf, QString path, int page, int width)
{
    if (!pdf) {
        co_return std::nullopt;
    }
    try {
        const std::optional<QByteArray> png = co_await pdf->renderPage(path, page, width);
        if (!png) {
            co_return std::nullopt;
        }
        QImage image = co_await QtConcurrent::run(decodePng, *png);
        if (image.isNull()) {
            co_return std::nullopt;
        }
        co_return image;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<int> readPageCount(PdfService* pdf, QString path)
{
    if (!pdf) {
        co_return -1;
    }
    try {
        const PdfInspection info = co_await pdf->inspect(path);
        co_return std::max(1, int(info.pageCount));
    } catch (...) {
        co_return -1;
    }
}

} // namespace

PageRenderCache::PageRenderCache(PdfService* pdf, qint64 byteLimit, QObject* parent)
    : QObject(parent), _pdf(pdf), _limit(byteLimit)
{
}

QString PageRenderCache::keyOf(const QString& path, int page, int pixelWidth)
{
    return path + QLatin1Char('|') + QString::number(page) + QLatin1Char('|') + QString::number(pixelWidth);
}

PageRenderCache::State PageRenderCache::request(const QString& path, int page, int pixelWidth, QImage* image)
{
    const QString key = keyOf(path, page, pixelWidth);
    auto it = _entries.find(key);
    if (it == _entries.end()) {
        Entry entry;
        entry.path = path;
        entry.page = page;
        entry.width = pixelWidth;
        it = _entries.insert(key, entry);
        _queue.append(key);
        pump();
    } else if (it->state == State::pending) {
        // Asked again while waiting: move it to the front of the line.
        if (_queue.removeOne(key)) {
            _queue.append(key);
        }
    }
    it->used = ++_clock;
    if (image && it->state == State::done) {
        *image = it->image;
    }
    return it->state;
}

int PageRenderCache::pageCount(const QString& path)
{
    if (!_counts.contains(path)) {
        _counts.insert(path, 0);
        const quint64 generation = _generation;
        QCoro::connect(readPageCount(_pdf, path), this, [this, path, generation](int count) {
            if (generation == _generation) {
                _counts[path] = count;
                emit pageCountRead(path);
            }
        });
    }
    return std::max(1, _counts.value(path));
}

void PageRenderCache::clear()
{
    ++_generation;
    _entries.clear();
    _queue.clear();
    _counts.clear();
    _bytes = 0;
    // Renders of the old files still run and count against the bound until
    // they end; their results are dropped.
}

void PageRenderCache::pump()
{
    while (_inFlight < maxInFlight && !_queue.isEmpty()) {
        const QString key = _queue.takeLast();
        auto it = _entries.find(key);
        if (it == _entries.end()) {
            continue;
        }
        ++_inFlight;
        emit started(key);
        const quint64 generation = _generation;
        QCoro::connect(renderImage(_pdf, it->path, it->page, it->width), this,
                       [this, key, generation](std::optional<QImage> image) { finish(key, generation, std::move(image)); });
    }
}

void PageRenderCache::finish(const QString& key, quint64 generation, std::optional<QImage> image)
{
    --_inFlight;
    if (generation != _generation) {
        pump();
        return;
    }
    auto it = _entries.find(key);
    if (it != _entries.end()) {
        if (image) {
            it->state = State::done;
            it->image = *image;
            it->bytes = image->sizeInBytes();
            _bytes += it->bytes;
        } else {
            it->state = State::failed;
        }
        evict(key);
        emit rendered(key);
    }
    pump();
}

void PageRenderCache::evict(const QString& keep)
{
    // The page just rendered stays even when it alone is over the limit:
    // dropping it would have it asked for, and rendered, again and again.
    while (_bytes > _limit) {
        auto oldest = _entries.end();
        for (auto it = _entries.begin(); it != _entries.end(); ++it) {
            if (it->state == State::done && it.key() != keep && (oldest == _entries.end() || it->used < oldest->used)) {
                oldest = it;
            }
        }
        if (oldest == _entries.end()) {
            return;
        }
        _bytes -= oldest->bytes;
        _entries.erase(oldest);
    }
}

} // namespace orvel
