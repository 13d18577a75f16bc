#include "plugins/qt_printer.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <memory>

namespace orvel::host {

namespace {

// One accepted job: the printer, its painter and the pages still to come.
struct PrintJob {
    std::unique_ptr<QPrinter> printer;
    QPainter painter;
    QList<int> pages;
    qsizetype next = 0;
    PrintPlugin::PageSource source;
    std::function<void(PrintPlugin::Outcome)> done;

    void finish(PrintPlugin::Outcome outcome)
    {
        if (outcome == PrintPlugin::Outcome::failed) {
            printer->abort();
        }
        if (painter.isActive()) {
            painter.end();
        }
        done(outcome);
    }
};

constexpr int maxDotsPerInch = 300;

void printNext(std::shared_ptr<PrintJob> job)
{
    if (job->next >= job->pages.size()) {
        job->finish(PrintPlugin::Outcome::printed);
        return;
    }
    const QRect area = job->printer->pageLayout().paintRectPixels(job->printer->resolution());
    const int widthPx =
        std::max(1, std::min(area.width(), int(area.width() * double(maxDotsPerInch) / job->printer->resolution())));
    const int page = job->pages[job->next];
    job->source(page, widthPx, [job, area](QImage image) {
        if (image.isNull()) {
            job->finish(PrintPlugin::Outcome::failed);
            return;
        }
        if (job->next > 0 && !job->printer->newPage()) {
            job->finish(PrintPlugin::Outcome::failed);
            return;
        }
        // paintRectPixels is relative to the paper; the painter's origin is
        // the printable area's corner.
        const QSize fitted = image.size().scaled(area.size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2), fitted);
        job->painter.setRenderHint(QPainter::SmoothPixmapTransform);
        job->painter.drawImage(target, image);
        ++job->next;
        printNext(job);
    });
}

} // namespace

QtPrinter::QtPrinter(QWidget* parent) : QObject(parent), _parent(parent) {}

void QtPrinter::print(QString documentName, int pageCount, PageSource pages, std::function<void(Outcome)> done)
{
    auto job = std::make_shared<PrintJob>();
    job->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    job->printer->setDocName(documentName);
    if (!outputFile.isEmpty()) {
        job->printer->setOutputFormat(QPrinter::PdfFormat);
        job->printer->setOutputFileName(outputFile);
    }
    job->source = std::move(pages);
    job->done = std::move(done);
    if (pageCount < 1) {
        job->done(Outcome::failed);
        return;
    }
    auto* dialog = new QPrintDialog(job->printer.get(), _parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinMax(1, pageCount);
    dialog->setFromTo(1, pageCount);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
    connect(dialog, &QDialog::finished, dialog, [dialog, job, pageCount](int result) {
        if (result != QDialog::Accepted) {
            job->done(Outcome::cancelled);
            return;
        }
        int from = 1, to = pageCount;
        if (dialog->printRange() == QAbstractPrintDialog::PageRange) {
            from = std::clamp(dialog->fromPage(), 1, pageCount);
            to = std::clamp(dialog->toPage(), from, pageCount);
        }
        for (int p = from; p <= to; ++p) {
            job->pages << p - 1;
        }
        if (!job->painter.begin(job->printer.get())) {
            job->done(Outcome::failed);
            return;
        }
        printNext(job);
    });
    dialog->open();
}

} // namespace orvel::host
