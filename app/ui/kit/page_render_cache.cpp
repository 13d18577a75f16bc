/*
 * Renders PDF pages in the background and keeps the decoded images and page counts in memory. A
 * first request adds a pending entry and queues its key; pump starts queued keys while a slot is
 * free, singly through renderImage or as a stream through renderRun. Current results go through
 * store, which records them, evicts old images and emits rendered, and each ended job pumps again.
 * clear raises a generation number, by which results of earlier work are known as stale. _inFlight
 * counts jobs, so a whole run takes one slot.
 */
#include "ui/kit/page_render_cache.h"

#include "core/async_tasks.h"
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
    // A failed load leaves a null image, and converting keeps it null; renderImage reads that as
    // failure.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A null service, no data, a PNG that does not decode and an exception all become nullopt, so the
// caller gets an ordinary result and can free the slot. The path is taken by value because the
// coroutine can outlive the caller's string.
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
        // At least 1, so a successful read stays distinct from 0 (pending) and -1 (failed).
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
    // Page 3 of a.pdf at 800 pixels gives a.pdf|3|800.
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
            // The end of the list is the front of the line, as pump takes the last key. A key
            // whose render has started is no longer queued and is not added again.
            _queue.append(key);
        }
    }
    // A counter rather than a time: the higher value was asked for later, which is what evict
    // compares.
    it->used = ++_clock;
    if (image && it->state == State::done) {
        *image = it->image;
    }
    return it->state;
}

int PageRenderCache::pageCount(const QString& path)
{
    if (!_counts.contains(path)) {
        // Stored before the read starts, so further calls find the key and start no second read.
        _counts.insert(path, 0);
        const quint64 generation = _generation;
        QCoro::connect(readPageCount(_pdf, path), this, [this, path, generation](int count) {
            // A count read before clear must not return to the emptied table.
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
        // A copy, because slots of started may change _entries and invalidate the iterator.
        const Entry entry = *it;
        const QList<int> run = takeRun(entry);
        // Raised before started is emitted, so a slot that calls request sees this job counted.
        ++_inFlight;
        const quint64 generation = _generation;
        if (run.size() > 1 && _pdf) {
            for (int page : run) {
                emit started(keyOf(entry.path, page, entry.width));
            }
            unawaited(renderRun(this, _pdf, entry.path, run, entry.width, generation),
                      QStringLiteral("PageRenderCache.run"));
            continue;
        }
        emit started(key);
        QCoro::connect(
            renderImage(_pdf, entry.path, entry.page, entry.width), this,
            [this, key, generation](std::optional<QImage> image) { finish(key, generation, std::move(image)); });
    }
}

// Grows the run forwards first, then backwards, up to maxRun. With page 5 taken and 3, 4, 6 and 8
// waiting it returns 3, 4, 5, 6; page 8 stays because 7 is not waiting.
QList<int> PageRenderCache::takeRun(const Entry& entry)
{
    const auto waiting = [&](int page) { return page >= 0 && _queue.contains(keyOf(entry.path, page, entry.width)); };
    int first = entry.page;
    int end = entry.page + 1;
    while (end - first < maxRun && waiting(end)) {
        _queue.removeOne(keyOf(entry.path, end, entry.width));
        ++end;
    }
    while (end - first < maxRun && waiting(first - 1)) {
        --first;
        _queue.removeOne(keyOf(entry.path, first, entry.width));
    }
    QList<int> pages;
    for (int page = first; page < end; ++page) {
        pages.append(page);
    }
    return pages;
}

// Static and holding a QPointer because the coroutine can outlive the cache. After a wait,
// current() must be checked before results are written: it is false once the cache is gone or
// clear has run.
QCoro::Task<void> PageRenderCache::renderRun(QPointer<PageRenderCache> self, PdfService* pdf, QString path,
                                             QList<int> pages, int width, quint64 generation)
{
    const auto current = [self, generation] { return self && self->_generation == generation; };
    qsizetype done = 0;
    try {
        const std::function<void(int)> opened = [self, path, current](int count) {
            // Fills in a count that is pending, failed or was never asked for; a known one stays.
            if (current() && self->_counts.value(path) <= 0) {
                self->_counts[path] = std::max(1, count);
                emit self->pageCountRead(path);
            }
        };
        auto images = pdf->renderPages(path, width, sheaf::PdfPagesRange{pages.first(), pages.last() + 1}, opened);
        auto starting = images.begin();
        auto it = co_await starting;
        while (it != images.end()) {
            QFuture<QImage> decoding = QtConcurrent::run(decodePng, *it);
            QImage image = co_await decoding;
            if (!current()) {
                break; // dropping the stream stops it before the next page
            }
            std::optional<QImage> shown;
            if (!image.isNull()) {
                shown = image;
            }
            // Images are matched to pages by position, so the stream must deliver them in page
            // order. A PNG that does not decode marks its own page failed and the run goes on.
            self->store(keyOf(path, pages.at(done), width), shown);
            ++done;
            auto advancing = ++it;
            co_await advancing;
        }
    } catch (...) {
        // The page the stream stopped at has failed; the others wait again.
    }
    // A stale run stores nothing but still gives back its slot, or the new queue would have one
    // fewer to use.
    if (!current()) {
        if (self) {
            --self->_inFlight;
            self->pump();
        }
        co_return;
    }
    // done counts the stored pages, so it points at the one where the stream stopped. With pages 3
    // to 6 and done at 1, page 4 fails while 5 and 6 are queued again.
    if (done < pages.size()) {
        self->store(keyOf(path, pages.at(done), width), std::nullopt);
        for (qsizetype i = pages.size() - 1; i > done; --i) {
            const QString key = keyOf(path, pages.at(i), width);
            if (self->_entries.contains(key)) {
                // Prepended, so they wait behind the keys already in the queue.
                self->_queue.prepend(key);
            }
        }
    }
    --self->_inFlight;
    self->pump();
}

void PageRenderCache::finish(const QString& key, quint64 generation, std::optional<QImage> image)
{
    // Lowered for stale results too, since their render held a slot.
    --_inFlight;
    if (generation != _generation) {
        pump();
        return;
    }
    store(key, std::move(image));
    pump();
}

void PageRenderCache::store(const QString& key, std::optional<QImage> image)
{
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
        // Runs before the signal, with this key spared, so a slot of rendered that requests the
        // page finds its image.
        evict(key);
        emit rendered(key);
    }
}

void PageRenderCache::evict(const QString& keep)
{
    // The page just rendered stays even when it alone is over the limit:
    // dropping it would have it asked for, and rendered, again and again.
    while (_bytes > _limit) {
        auto oldest = _entries.end();
        for (auto it = _entries.begin(); it != _entries.end(); ++it) {
            // Pending and failed entries hold no counted bytes and are passed over, which also
            // keeps a failure remembered.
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
