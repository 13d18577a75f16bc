// Office documents to PDF through the engine (which drives the office suite).
#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/pdf/pdf_service.h"

#include "io/file_source.h"
#include "ops/pdf_sugar.h"

#include <QDir>
#include <QFileInfo>

namespace orvel {

JobTask<QString> PdfService::officeToPdfAt(QString source, QString target)
{
    const QFileInfo info(source);
    const QString extension = info.suffix().toLower();
    if (extension == QLatin1String("doc") || extension == QLatin1String("xls") || extension == QLatin1String("ppt")) {
        throw AppException(currentL10n()->coreErrOldFormat(QLatin1Char('.') + extension, QLatin1Char('.') + extension + QLatin1Char('x')));
    }
    sheaf::PdfDocumentFormat format;
    if (extension == QLatin1String("docx")) {
        format = sheaf::PdfDocumentFormat::docx;
    } else if (extension == QLatin1String("xlsx")) {
        format = sheaf::PdfDocumentFormat::xlsx;
    } else if (extension == QLatin1String("pptx")) {
        format = sheaf::PdfDocumentFormat::pptx;
    } else {
        throw AppException(currentL10n()->coreErrChooseOffice());
    }
    if (!info.exists()) {
        throw AppException(currentL10n()->coreErrSelectedFileGone());
    }
    if (info.size() <= 3) {
        throw AppException(currentL10n()->coreErrFileEmpty());
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    const qint64 size = info.size();
    // Named before the await: GCC 12 frees a lambda temporary of a co_await
    // expression twice when the await throws.
    WriteBody body = [source, size, format](std::shared_ptr<sheaf::Pdf> pdf, sheaf::DataSinkPtr sink) {
        return sheaf::PdfStandalone::convertToPdf(std::move(pdf), std::make_shared<sheaf::FileSource>(source, size),
                                                  std::move(sink), format);
    };
    QString written = co_await writeFrom(target, std::move(body), std::nullopt, /*sharedOut=*/true);
    co_return written;
}

} // namespace orvel
