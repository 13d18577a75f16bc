/*
 * Keeps page JPEGs in temporary files, with their sizes and placement in a map by page index.
 * Pages are added first, then read back one at a time by the writer through the function that
 * spooledPages returns, and dispose comes last. The files stay on disk until dispose runs, so it
 * has to be called after a failure as well.
 */
#include "services/pdf/page_spool.h"

#include "services/io/file_write.h"
#include "core/operation_error.h"
#include "core/programming_error.h"
#include "services/jobs/job_context.h"
#include "services/library/storage_service.h"

#include <QFile>

#include <stdexcept>

namespace orvel {

// Height comes before width here, but Entry stores width first. The spool must outlive the
// returned task, which uses its members after the wait for the file name.
JobTask<void> PageSpool::add(int index, RasterJobResult raster, double height, double width,
                                 std::optional<PdfImageBox> imageBox)
{
    const QString name = QStringLiteral("page-%1.jpg").arg(index);
    const QString file = co_await _storage->newTempFile(name);
    {
        // Exclusive: a spool of another job may have picked the same name.
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(raster.jpeg) != raster.jpeg.size()) {
            out.close();
            deleteQuietlyNow(file);
            throw OperationError("cannot keep a page image on disk");
        }
    }
    // An index added twice replaces its page. The old file goes only after the new one was
    // written, so a failed write leaves the earlier entry in place.
    if (const auto old = _entries.constFind(index); old != _entries.cend()) {
        deleteQuietlyNow(old->file);
    }
    _entries.insert(index, Entry{file, width, height, raster.width, raster.height, raster.gray, imageBox});
}

JobTask<PdfImagePage> PageSpool::page(int index) const
{
    _job.checkCancelled();
    const auto found = _entries.constFind(index);
    // An index never added, or asked for after dispose, is the caller's mistake; a file that
    // cannot be opened is reported as an operation error instead.
    if (found == _entries.cend()) {
        throw ProgrammingError("no spooled page " + QString::number(index));
    }
    QFile in(found->file);
    if (!in.open(QIODevice::ReadOnly)) {
        throw OperationError("a spooled page image is gone");
    }
    PdfImagePage page;
    page.width = found->width;
    page.height = found->height;
    // A grey JPEG has one component: it must be drawn as DeviceGray.
    page.raster = PdfRaster{in.readAll(), found->px, found->py, found->gray, QStringLiteral("DCTDecode")};
    page.imageBox = found->box;
    co_return page;
}

namespace {

// A free coroutine rather than a coroutine lambda: its parameters are copied into the coroutine's
// frame, so the spool stays alive even if the function object is destroyed while a page is being
// read.
QCoro::Task<PdfImagePage> spooledPage(std::shared_ptr<PageSpool> spool, int index)
{
    auto result = co_await spool->page(index);
    co_return result;
}

} // namespace

std::function<QCoro::Task<PdfImagePage>(int)> spooledPages(std::shared_ptr<PageSpool> spool, int first)
{
    // With first = 10, the writer's page 2 is spooled page 12.
    return [spool, first](int k) { return spooledPage(spool, first + k); };
}

JobTask<void> PageSpool::dispose()
{
    for (const Entry& entry : _entries) {
        deleteQuietlyNow(entry.file);
    }
    // Clearing the map makes a second dispose harmless and lets the spool be filled again.
    _entries.clear();
    co_return;
}

} // namespace orvel
