// Office documents to PDF and PDFs to office documents, through the engine
// (which drives the office suite): the office part of PdfConvert.
#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/io/file_write.h"
#include "services/library/storage_service.h"
#include "services/pdf/pdf_convert.h"
#include "services/pdf/scoped_operation.h"

#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf_sugar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvel {

namespace {

// The false flag marks a mistake in the chosen file. Failures of the converter itself are thrown
// by verifyOffice with true.
AppException expectedOfficeError(QString text) { return AppException(std::move(text), false); }

// The engine's conversion of source (no readable copy: it is no PDF).
PdfOutputFrame::WriteBody toPdfBody(QString source, sheaf::PdfDocumentFormat format, sheaf::WarningsCallback onWarnings)
{
    // The size is taken when the body is built, not when it runs, so source must stay unchanged
    // until the conversion has read it.
    const qint64 size = QFileInfo(source).size();
    return [source, size, format, onWarnings](std::shared_ptr<sheaf::Pdf> pdf, sheaf::DataSinkPtr sink) {
        return sheaf::PdfStandalone::convertToPdf(std::move(pdf), std::make_shared<sheaf::FileSource>(source, size),
                                                  std::move(sink), format, onWarnings);
    };
}

// The bytes come from copy, while input only gives the output its name. The name is taken before
// the engine starts, and writeFrom deletes the output again when the conversion or its check
// fails.
JobTask<QString> convertCopy(StorageService* storage, QString input, QString copy, sheaf::PdfDocumentFormat format,
                             bool keepLayout, sheaf::WarningsCallback onWarnings, JobContext job)
{
    // Only the last extension is replaced: "report.final.pdf" keeps "report.final" and gets the
    // format's wire name after the dot.
    const QString name = QFileInfo(input).completeBaseName() + QLatin1Char('.') + sheaf::wireName(format);
    JobTask<QString> naming = storage->newFile(name, QStringLiteral("Exports"), NewFileOptions{true, true, job});
    const QString out = co_await std::move(naming);
    const PdfOutputFrame::WriteBody body = [copy, format, keepLayout, onWarnings](std::shared_ptr<sheaf::Pdf> pdf,
                                                                              sheaf::DataSinkPtr sink) {
        return sheaf::PdfStandalone::convertTo(std::move(pdf),
                                               std::make_shared<sheaf::FileSource>(copy, QFileInfo(copy).size()),
                                               std::move(sink), format, keepLayout, onWarnings);
    };
    // Without its own verify, writeFrom would check the result as a PDF and reject each office
    // file for its missing "%PDF-" head.
    const PdfOutputFrame::Verify verify = [](QString staging) { return PdfConvert::verifyOffice(std::move(staging)); };
    auto result = co_await PdfOutputFrame::writeFrom(out, body, std::nullopt, false, verify, job);
    co_return result;
}

} // namespace

// The extension is judged before the disk is looked at, so a missing "a.doc" is reported as an old
// format, not as gone. Callers run this before they name an output or create a folder, and a
// refused file therefore leaves nothing behind.
sheaf::PdfDocumentFormat PdfConvert::officeFormatOf(const QString& file)
{
    const QFileInfo info(file);
    const QString extension = info.suffix().toLower();
    // For "Report.DOC" the lowered extension is "doc", and the message names ".doc" and the format
    // to save as, ".docx".
    if (extension == QLatin1String("doc") || extension == QLatin1String("xls") || extension == QLatin1String("ppt")) {
        throw expectedOfficeError(currentL10n()->coreErrOldFormat(QLatin1Char('.') + extension,
                                                       QLatin1Char('.') + extension + QLatin1Char('x')));
    }
    sheaf::PdfDocumentFormat format;
    if (extension == QLatin1String("docx")) {
        format = sheaf::PdfDocumentFormat::docx;
    } else if (extension == QLatin1String("xlsx")) {
        format = sheaf::PdfDocumentFormat::xlsx;
    } else if (extension == QLatin1String("pptx")) {
        format = sheaf::PdfDocumentFormat::pptx;
    } else {
        throw expectedOfficeError(currentL10n()->coreErrChooseOffice());
    }
    if (!info.exists()) {
        throw expectedOfficeError(currentL10n()->coreErrSelectedFileGone());
    }
    // Files of up to three bytes count as empty. verifyOffice uses the same limit for what the
    // converter wrote.
    if (info.size() <= 3) {
        throw expectedOfficeError(currentL10n()->coreErrFileEmpty());
    }
    return format;
}

JobTask<QString> PdfConvert::officeToPdf(QString document, sheaf::WarningsCallback onWarnings, JobContext job)
{
    const sheaf::PdfDocumentFormat format = officeFormatOf(document);
    const QString name = QFileInfo(document).completeBaseName() + QStringLiteral(".pdf");
    JobTask<QString> naming =
        _context->storage()->newFile(name, QStringLiteral("PDFs"), NewFileOptions{true, true, job});
    const QString out = co_await std::move(naming);
    // Warnings reach the caller once, as one list, and only when there are any.
    sheaf::WarningsCallback once;
    // Without a caller's callback, once stays empty too, and the engine is handed no listener at
    // all.
    if (onWarnings) {
        once = [onWarnings](const QList<sheaf::PdfConversionWarning>& warnings) {
            if (!warnings.isEmpty()) {
                onWarnings(warnings);
            }
        };
    }
    const PdfOutputFrame::WriteBody body = toPdfBody(document, format, once);
    // No page count is expected, because the source does not tell it: a PDF of one page or more
    // passes if its last page draws. The output is this job's own new file, so sharedOut is false
    // and a failure removes it.
    JobTask<QString> writing = PdfOutputFrame::writeFrom(out, body, std::nullopt, false, {}, job);
    auto result = co_await std::move(writing);
    co_return result;
}

// Unlike officeToPdf, the caller picks the target, and nothing is named in or recorded with the
// library here.
JobTask<QString> PdfConvert::officeToPdfAt(QString source, QString target, JobContext job)
{
    const sheaf::PdfDocumentFormat format = officeFormatOf(source);
    // The staging file is created beside the target, so the folder has to exist before writeFrom
    // starts. The result is not looked at: a folder that could not be made shows as a staging file
    // that cannot be created.
    QDir().mkpath(QFileInfo(target).absolutePath());
    // Named before the await: GCC 12 frees a lambda temporary of a co_await
    // expression twice when the await throws.
    const PdfOutputFrame::WriteBody body = toPdfBody(source, format, {});
    // With sharedOut set, a failure deletes only the staging file and leaves a file already at
    // target as it was.
    JobTask<QString> writing = PdfOutputFrame::writeFrom(target, body, std::nullopt, /*sharedOut=*/true, {}, job);
    QString written = co_await std::move(writing);
    co_return written;
}

JobTask<QString> PdfConvert::recalculatedWorkbookAt(QString source, QString target, JobContext job)
{
    // officeFormatOf throws by itself for old, unknown, missing or empty files. What is left to
    // refuse here are valid DOCX and PPTX files.
    if (officeFormatOf(source) != sheaf::PdfDocumentFormat::xlsx) {
        throw expectedOfficeError(currentL10n()->coreErrChooseOffice());
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    const qint64 size = QFileInfo(source).size();
    const PdfOutputFrame::WriteBody body = [source, size](std::shared_ptr<sheaf::Pdf> pdf, sheaf::DataSinkPtr sink) {
        return sheaf::PdfStandalone::recalculateWorkbook(std::move(pdf), std::make_shared<sheaf::FileSource>(source, size),
                                                         std::move(sink));
    };
    const PdfOutputFrame::Verify verify = [](QString staging) { return PdfConvert::verifyOffice(std::move(staging)); };
    QString written = co_await PdfOutputFrame::writeFrom(target, body, std::nullopt, /*sharedOut=*/true, verify, job);
    co_return written;
}

JobTask<QString> PdfConvert::pdfToOffice(QString input, sheaf::PdfDocumentFormat format,
                                         sheaf::WarningsCallback onWarnings, bool keepLayout, JobContext job)
{
    co_await PdfOperationContext::requireInput(input, false, job);
    StorageService* storage = _context->storage();
    // The lambda holds its values by copy, since the conversion it starts runs across several
    // awaits.
    const CopyWork<QString> work = [storage, input, format, keepLayout, onWarnings, job](QString copy) {
        return convertCopy(storage, input, copy, format, keepLayout, onWarnings, job);
    };
    auto result = co_await withReadableCopy(_context->copies(), input, work, job);
    co_return result;
}

// A cheap test of size and first bytes, not a full read of the document. It throws with the true
// flag, as the fault lies in the converter's result and not in the user's choice.
JobTask<void> PdfConvert::verifyOffice(QString file)
{
    const QFileInfo info(file);
    if (!info.exists() || info.size() <= 3) {
        throw AppException(currentL10n()->coreErrConverterNoFile(), true);
    }
    QFile in(file);
    // A file that cannot be opened gives an empty head, which fails the comparison below and is
    // reported as invalid.
    const QByteArray head = in.open(QIODevice::ReadOnly) ? in.read(2) : QByteArray();
    in.close();
    // DOCX, XLSX and PPTX are all ZIP containers.
    if (head != "PK") {
        throw AppException(currentL10n()->coreErrConverterInvalid(), true);
    }
    co_return;
}

} // namespace orvel
