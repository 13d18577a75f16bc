/*
 * Renders first pages in the background and shares each result between callers that use the same
 * key. A request does not wait: it returns an entry whose ready flag may still be false, and the
 * ready signal tells holders to look again. _entries finds a preview and _order records how
 * recently it was asked for, so both must change together.
 */
#include "scope/home_preview_cache.h"

#include "services/pdf/pdf_service.h"

#include <QCoroTask>

namespace orvel {

namespace {

// path is taken by value so that the coroutine owns it while it waits; a reference could dangle.
QCoro::Task<std::optional<QByteArray>> renderFirstPage(PdfService* pdf, QString path, int pixels)
{
    if (!pdf) {
        co_return std::nullopt;
    }
    try {
        auto result = co_await pdf->renderPage(path, 0, pixels);
        co_return result;
    } catch (...) {
        // An unreadable or unrenderable file keeps its blank sheet.
        co_return std::nullopt;
    }
}

} // namespace

QString HomePreviewCache::keyOf(const QString& path, const QDateTime& modified, int pixels)
{
    return path + QLatin1Char('|') + QString::number(modified.toMSecsSinceEpoch()) + QLatin1Char('|')
        + QString::number(pixels);
}

std::shared_ptr<const HomePreviewCache::Preview> HomePreviewCache::request(
    PdfService* pdf, const QString& path, const QDateTime& modified, int pixels)
{
    const QString key = keyOf(path, modified, pixels);
    std::shared_ptr<Preview> preview = _entries.value(key);
    if (!preview) {
        preview = std::make_shared<Preview>();
        // Stored before the render starts, so a second request for the key joins this one.
        _entries.insert(key, preview);
        ++_renders;
        std::weak_ptr<Preview> weak = preview;
        QCoro::connect(renderFirstPage(pdf, path, pixels), this, [this, key, weak](std::optional<QByteArray> png) {
            // The entry may have been evicted meanwhile; its holders still get the result.
            if (auto held = weak.lock()) {
                held->png = std::move(png);
                held->ready = true;
            }
            emit ready(key);
        });
    }
    // The key goes to the end before the trim, so it survives: a 61st key drops only the first in
    // the list.
    _order.removeOne(key);
    _order.append(key);
    while (_order.size() > capacity) {
        _entries.remove(_order.takeFirst());
    }
    return preview;
}

void HomePreviewCache::clear()
{
    _entries.clear();
    _order.clear();
}

} // namespace orvel
