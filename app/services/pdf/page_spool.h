#pragma once
// Page images of one operation kept on disk until its new file is written, so
// that one page image at a time is in memory. The spool owns its files;
// dispose deletes them. A spool works for one job: reading a page back checks
// that job's cancellation. Main thread only.
#include "services/jobs/job_context.h"
#include "services/pdf/page_ops.h"
#include "services/pdf_writers/pdf_image_writer.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvel {

class StorageService;

class PageSpool {
public:
    PageSpool(StorageService* storage, JobContext job) : _storage(storage), _job(std::move(job)) {}

    // width and height: the new page in points; imageBox: where the image
    // goes (points, top-left origin), absent for the whole page.
    JobTask<void> add(int index, RasterJobResult raster, double height, double width,
                          std::optional<PdfImageBox> imageBox = std::nullopt);
    JobTask<PdfImagePage> page(int index) const;
    bool contains(int index) const { return _entries.contains(index); }
    int length() const { return int(_entries.size()); }
    JobTask<void> dispose();

private:
    struct Entry {
        QString file;
        double width = 0;
        double height = 0;
        int px = 0;
        int py = 0;
        bool gray = false;
        std::optional<PdfImageBox> box;
    };

    StorageService* _storage;
    JobContext _job;
    QMap<int, Entry> _entries;
};

// Page k of the writer is spooled page first + k.
std::function<QCoro::Task<PdfImagePage>(int)> spooledPages(std::shared_ptr<PageSpool> spool, int first = 0);

} // namespace orvel
