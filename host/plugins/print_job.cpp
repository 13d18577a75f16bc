// The printer library, data/printer.so: the print dialog and the job on Qt
// Print Support. The program loads it at the first print (qt_printer.cpp), so
// that Qt Print Support, and the binding of its symbols, stay out of the
// start. The dialog is window-modal and never blocks the event loop; after it
// is accepted the chosen pages are asked for one at a time and each is drawn
// centred and fitted to the printable area, at no more than 300 dots per inch.
#include "plugins/print_job.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <memory>

namespace {

using orvel::PrintPlugin;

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

extern "C" void orvelPrinterPrint(QWidget* parent, const QString* documentName, int pageCount,
                                  PrintPlugin::PageSource* pages, const QString* outputFile,
                                  std::function<void(PrintPlugin::Outcome)>* done)
{
    auto job = std::make_shared<PrintJob>();
    job->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    job->printer->setDocName(*documentName);
    if (!outputFile->isEmpty()) {
        job->printer->setOutputFormat(QPrinter::PdfFormat);
        job->printer->setOutputFileName(*outputFile);
    }
    job->source = std::move(*pages);
    job->done = std::move(*done);
    auto* dialog = new QPrintDialog(job->printer.get(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinMax(1, pageCount);
    dialog->setFromTo(1, pageCount);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, true);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, job, pageCount](int result) {
        if (result != QDialog::Accepted) {
            job->done(PrintPlugin::Outcome::cancelled);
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
            job->done(PrintPlugin::Outcome::failed);
            return;
        }
        printNext(job);
    });
    dialog->open();
}
