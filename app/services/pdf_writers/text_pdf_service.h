#pragma once
// TextPdfService turns plain text into a new PDF in the library: paragraphs
// laid out with Qt's text layout (right to left when the text starts with a
// right-to-left letter), each page painted at 200 dpi into a grey raster and
// written with PdfImageWriter with one invisible text run per laid-out line,
// so the PDF can be searched and its text copied. Layout and painting run on
// the main thread and yield to the event loop as they go; each page's grey
// conversion and compression runs in a background worker. Nothing is written
// before the whole layout succeeded.
#include "services/jobs/job_context.h"

#include <QCoroTask>
#include <QString>

namespace orvel {

class StorageService;

// All lengths in PDF points; the defaults are A4 with 54-point margins.
struct TextPdfOptions {
    double pageWidth = 595.28;
    double pageHeight = 841.89;
    double fontSize = 12;
    double margin = 54;
    bool monospace = false; // JetBrainsMono instead of the default font
};

struct TextPdfResult {
    QString file;
    int pages = 0;
};

class TextPdfService {
public:
    explicit TextPdfService(StorageService* storage) : _storage(storage) {}

    // name: the file name without extension and the PDF's title. Fails with
    // AppException (no text, too much text, margins, too many pages, a page
    // that cannot be drawn) or JobCancelled (job's cancellation, checked as
    // the text is laid out). The file is recorded as an output of job.
    JobTask<TextPdfResult> create(QString text, QString name, TextPdfOptions options, JobContext job);

    // Completes when file is at most 1,600,000 bytes; fails with the
    // too-much-text AppException otherwise. Run before reading a text file.
    static JobTask<void> checkFileSize(QString file);

    // Whether the first letter of text is Hebrew, Arabic or a neighbouring
    // right-to-left script (or their presentation forms).
    static bool isRightToLeft(const QString& text);

private:
    StorageService* _storage;
};

} // namespace orvel
