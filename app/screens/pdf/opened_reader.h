#pragma once
// Opening a PDF's reader for a screen that may have moved on by the time it
// opens: the failure comes back as a value, so the screen first checks that it
// still wants this document, then shows the error or drops the late reader.
#include "services/pdf/pdf_render.h"

#include <QCoroTask>

#include <QString>

#include <exception>
#include <memory>

namespace orvel {

class PdfReader;
class PdfService;

struct OpenedReader {
    std::shared_ptr<PdfReader> reader;
    // Set when reader is not.
    std::exception_ptr error;
};

// Never throws: what stops the open is in the result's error.
QCoro::Task<OpenedReader> openReaderOf(PdfService* pdf, QString file, ReaderPageFacts facts = ReaderPageFacts::atOpen,
                                       std::optional<ReaderFirstPage> firstPage = std::nullopt);

// Releases a reader nobody waits for any more (a newer open began or the
// screen closed), if there is one; nothing waits for the release either. tag
// names it in the log.
void dropLateReader(std::shared_ptr<PdfReader> reader, const QString& tag);

} // namespace orvel
