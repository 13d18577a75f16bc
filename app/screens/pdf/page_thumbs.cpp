/*
 * Tracks a page picture by moving its index between containers: load() marks it pending, and the
 * render coroutine takes the mark off, files the PNG or the failure and then signals loaded.
 * picture() decodes stored bytes on first use and answers from the decoded copy after that. A
 * disposed object starts no more renders but still hands out the pictures it has.
 */
#include "screens/pdf/page_thumbs.h"

#include "core/async_tasks.h"
#include "services/pdf/pdf_reader.h"

#include <QPointer>

namespace orvel {

PageThumbs::PageThumbs(std::shared_ptr<PdfReader> reader, QObject* parent)
    : QObject(parent)
    , _reader(std::move(reader))
{
}

PageThumbs::~PageThumbs()
{
    if (!_disposed && _reader) {
        unawaited(_reader->dispose(), QStringLiteral("PageThumbs.dispose"));
    }
}

int PageThumbs::pageCount() const
{
    return _reader ? _reader->info().pageCount : 0;
}

PageThumbs::State PageThumbs::state(int index) const
{
    if (_done.contains(index)) {
        return State::done;
    }
    if (_pending.contains(index)) {
        return State::pending;
    }
    return _failed.contains(index) ? State::failed : State::absent;
}

PageThumbs::State PageThumbs::load(int index)
{
    const State now = state(index);
    if (now != State::absent || _disposed || !_reader || index < 0 || index >= pageCount()) {
        return now;
    }
    // The mark goes in before the render starts, because a render that ends at once removes it;
    // set afterwards, it would stay and the page would look pending for good.
    _pending.insert(index);
    ++_renders;
    unawaited(render(QPointer<PageThumbs>(this), _reader, index), QStringLiteral("PageThumbs.render"));
    return state(index);
}

QCoro::Task<void> PageThumbs::render(QPointer<PageThumbs> self, std::shared_ptr<PdfReader> reader, int index)
{
    std::optional<QByteArray> png;
    try {
        JobTask<std::optional<QByteArray>> rendering = reader->renderPage(index, renderWidth);
        png = co_await std::move(rendering);
    } catch (...) {
        // A page the engine cannot draw shows the broken-picture mark; the others still render.
        png.reset();
    }
    // The object may be gone after the wait, so the coroutine is static and reaches it only
    // through the guarded pointer.
    if (!self) {
        co_return;
    }
    self->_pending.remove(index);
    if (png && !png->isEmpty()) {
        self->_done.insert(index, *png);
    } else {
        self->_failed.insert(index);
    }
    emit self->loaded(index);
}

QImage PageThumbs::picture(int index)
{
    const auto decoded = _decoded.constFind(index);
    if (decoded != _decoded.constEnd()) {
        return *decoded;
    }
    const auto bytes = _done.constFind(index);
    if (bytes == _done.constEnd()) {
        return {};
    }
    QImage image = QImage::fromData(*bytes, "PNG");
    if (image.isNull()) {
        // Bytes that do not decode count as a failed render.
        _done.remove(index);
        _failed.insert(index);
    } else {
        _decoded.insert(index, image);
    }
    return image;
}

JobTask<void> PageThumbs::dispose()
{
    if (_disposed || !_reader) {
        _disposed = true;
        co_return;
    }
    _disposed = true;
    // This local share keeps the reader alive until its release ends, even if the object is
    // destroyed meanwhile.
    std::shared_ptr<PdfReader> reader = _reader;
    JobTask<void> releasing = reader->dispose();
    co_await std::move(releasing);
}

} // namespace orvel
