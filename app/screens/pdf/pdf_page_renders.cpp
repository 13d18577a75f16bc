#include "screens/pdf/pdf_page_renders.h"

#include "core/async_tasks.h"
#include "services/pdf/pdf_reader.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QPointer>
#include <QtConcurrent>

namespace orvel {

namespace {

QImage decodePage(QByteArray png)
{
    QImage image;
    image.loadFromData(png, "PNG");
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A null image for a render that failed or yielded nothing.
QCoro::Task<QImage> renderDecoded(std::shared_ptr<PdfReader> reader, int index, int width)
{
    try {
        // Named: g++ 12 destroys a temporary awaiter twice when it throws.
        auto rendering = reader->renderPage(index, width);
        const std::optional<QByteArray> png = co_await std::move(rendering);
        if (!png) {
            co_return QImage();
        }
        QFuture<QImage> decoding = QtConcurrent::run(decodePage, *png);
        co_return co_await decoding;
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

PdfPageRenders::PdfPageRenders(QObject* parent) : QObject(parent) {}

void PdfPageRenders::setReader(std::shared_ptr<PdfReader> reader)
{
    clear();
    _reader = std::move(reader);
}

void PdfPageRenders::clear()
{
    ++_generation;
    _entries.clear();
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
        _entries.removeFirst();
    }
    Entry entry{index, width, _reader ? State::pending : State::failed, {}, ++_nextId};
    _entries << entry;
    if (!_reader) {
        return State::failed;
    }
    ++_requests[index];
    ++_total;
    const quint64 generation = _generation;
    const quint64 id = entry.id;
    QPointer<PdfPageRenders> self(this);
    unawaited(fetch(self, _reader, index, width,
                    [self, generation, id](QImage done) { self->finish(generation, id, std::move(done)); }),
              QStringLiteral("PdfPageRenders.page"));
    return State::pending;
}

void PdfPageRenders::finish(quint64 generation, quint64 id, QImage image)
{
    if (generation != _generation) {
        return;
    }
    for (Entry& entry : _entries) {
        if (entry.id == id) {
            entry.state = image.isNull() ? State::failed : State::done;
            entry.image = std::move(image);
            emit rendered(entry.index, entry.width);
            return;
        }
    }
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
