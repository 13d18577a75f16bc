#include "screens/pdf/pdf_page_renders.h"

#include "core/async_tasks.h"
#include "services/pdf/pdf_reader.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QPointer>
#include <QtConcurrent>

namespace orvel {

namespace {

// The engine's RGB rows as the image the list paints, opaque: the list draws
// it as a plain copy, and Qt converts to this format several times faster
// than to a premultiplied one. Null for rows that do not fill the picture.
QImage decodePage(sheaf::RenderedPage page)
{
    if (page.width <= 0 || page.height <= 0 || page.data.size() != qsizetype(page.width) * page.height * 3) {
        return {};
    }
    const QImage rows(reinterpret_cast<const uchar*>(page.data.constData()), page.width, page.height, page.width * 3,
                      QImage::Format_RGB888);
    return rows.convertToFormat(QImage::Format_RGB32);
}

constexpr qint64 inlineConversionPixels = 1500000;

// A null image for a render that failed or yielded nothing.
QCoro::Task<QImage> renderDecoded(std::shared_ptr<PdfReader> reader, int index, int width)
{
    try {
        // Named: g++ 12 destroys a temporary awaiter twice when it throws.
        auto rendering = reader->renderRows(index, width);
        std::optional<sheaf::RenderedPage> rows = co_await std::move(rendering);
        if (!rows) {
            co_return QImage();
        }
        // A page of a column's size takes a millisecond: a hop to the busy
        // pool took longer than that. A larger one (a high-density screen)
        // is converted there.
        if (qint64(rows->width) * rows->height <= inlineConversionPixels) {
            co_return decodePage(std::move(*rows));
        }
        QFuture<QImage> decoding = QtConcurrent::run(decodePage, std::move(*rows));
        auto result = co_await decoding;
        co_return result;
    } catch (...) {
        co_return QImage();
    }
}

QCoro::Task<void> fetch(QPointer<PdfPageRenders> self, std::shared_ptr<PdfReader> reader, int index, int width,
    std::function<void(QImage)> done)
{
    QImage image = co_await renderDecoded(std::move(reader), index, width);
    if (self) {
        done(std::move(image));
    }
}

} // namespace

PdfPageRenders::PdfPageRenders(QObject* parent)
    : QObject(parent)
{
}

void PdfPageRenders::setReader(std::shared_ptr<PdfReader> reader)
{
    clear();
    _reader = std::move(reader);
}

void PdfPageRenders::clear()
{
    // The render in flight, if any, is answered into the old generation.
    ++_generation;
    _entries.clear();
    _waiting.clear();
    _inFlight = false;
}

PdfPageRenders::State PdfPageRenders::page(int index, int width, QImage* image)
{
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        if (_entries[i].index == index && _entries[i].width == width) {
            _entries.move(i, _entries.size() - 1);
            const Entry& hit = _entries.last();
            if (image && hit.state == State::done) {
                *image = hit.image;
            }
            return hit.state;
        }
    }
    if (_entries.size() >= capacity) {
        // A render not yet handed to the reader is never asked for.
        _waiting.removeOne(_entries.first().id);
        _entries.removeFirst();
    }
    Entry entry{index, width, _reader ? State::pending : State::failed, {}, ++_nextId};
    _entries << entry;
    if (!_reader) {
        return State::failed;
    }
    _waiting << entry.id;
    pump();
    // Rows the reader already holds (the open drew them) answer within pump.
    for (const Entry& e : std::as_const(_entries)) {
        if (e.id == entry.id) {
            if (image && e.state == State::done) {
                *image = e.image;
            }
            return e.state;
        }
    }
    return State::pending;
}

void PdfPageRenders::pump()
{
    // The reader renders one page at a time anyway; handing it one at a time
    // lets a page that scrolled out of the cache drop out before its turn.
    if (_inFlight || _waiting.isEmpty() || !_reader) {
        return;
    }
    const quint64 id = _waiting.takeFirst();
    const Entry* entry = nullptr;
    for (const Entry& e : std::as_const(_entries)) {
        entry = e.id == id ? &e : entry;
    }
    if (!entry) {
        pump();
        return;
    }
    ++_requests[entry->index];
    ++_total;
    _inFlight = true;
    const quint64 generation = _generation;
    QPointer<PdfPageRenders> self(this);
    unawaited(fetch(self, _reader, entry->index, entry->width,
                  [self, generation, id](QImage done) { self->finish(generation, id, std::move(done)); }),
        QStringLiteral("PdfPageRenders.page"));
}

void PdfPageRenders::finish(quint64 generation, quint64 id, QImage image)
{
    if (generation != _generation) {
        return;
    }
    _inFlight = false;
    for (Entry& entry : _entries) {
        if (entry.id == id) {
            entry.state = image.isNull() ? State::failed : State::done;
            entry.image = std::move(image);
            emit rendered(entry.index, entry.width);
            break;
        }
    }
    pump();
}

QImage PdfPageRenders::shownImage(int index) const
{
    for (qsizetype i = _entries.size() - 1; i >= 0; --i) {
        if (_entries[i].index == index && _entries[i].state == State::done) {
            return _entries[i].image;
        }
    }
    return {};
}

QList<std::pair<int, int>> PdfPageRenders::keys() const
{
    QList<std::pair<int, int>> out;
    for (const Entry& entry : _entries) {
        out << std::pair{entry.index, entry.width};
    }
    return out;
}

qint64 PdfPageRenders::bytes() const
{
    qint64 total = 0;
    for (const Entry& entry : _entries) {
        total += entry.image.sizeInBytes();
    }
    return total;
}

} // namespace orvel
