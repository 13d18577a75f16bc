#include "services/pdf/pdf_service.h"
#include "services/pdf/scoped_operation.h"

#include "core/app_exception.h"
#include "core/current_l10n.h"
#include "l10n/app_localizations.h"
#include "services/jobs/describe_error.h"
#include "services/library/storage_service.h"

#include <QFileInfo>

namespace orvel {

namespace {

AppException expected(QString text) { return AppException(std::move(text), false); }

} // namespace

PdfService::PdfService(StorageService* storage, ImageService* images)
    : _storage(storage), _images(images), _copies(storage)
{
}

JobTask<void> PdfService::requireInput(QString input, bool pageByPage)
{
    const QFileInfo info(input);
    if (!info.exists() || !info.isFile()) {
        throw expected(currentL10n()->coreErrSelectedFileGone());
    }
    if (info.size() < 5) {
        throw expected(currentL10n()->coreErrPdfEmpty());
    }
    CountQuery counter;
    if (pageByPage) {
        counter = [](QString file) { return pagesOf(std::move(file)); };
    }
    QStringList files; // an initializer list inside co_await trips GCC 12
    files.append(input);
    co_await checkJobInputs(files, counter);
}

JobTask<std::optional<qint64>> PdfService::pagesOf(QString file)
{
    const DocumentRead<std::optional<qint64>> read =
        [](std::shared_ptr<sheaf::Pdf>, std::shared_ptr<sheaf::PdfDoc> doc) -> JobTask<std::optional<qint64>> {
        co_return doc->pageCount();
    };
    // A file the engine cannot read has no count; the check itself decides.
    std::optional<qint64> count;
    try {
        auto reading = readDocument(file, read);
        count = co_await std::move(reading);
    } catch (const sheaf::PdfError&) {
        count.reset();
    } catch (const std::runtime_error&) {
        // The bridge's own failures (a garbled answer, an engine that did not load).
        count.reset();
    }
    co_return count;
}

JobTask<PasswordCheck> PdfService::checkPassword(QString file, std::optional<QString> password)
{
    auto pdf = sheaf::Pdf::create();
    std::shared_ptr<sheaf::PdfDoc> doc;
    PasswordCheck check = PasswordCheck::passes;
    try {
        // Named before the await: GCC 12 frees a co_await's temporaries twice on a throw.
        const auto source = std::make_shared<sheaf::FileSource>(file, QFileInfo(file).size());
        doc = co_await pdf->open(source, password);
    } catch (const sheaf::PdfCancelled&) {
        check = PasswordCheck::passes;
    } catch (const sheaf::PdfError& error) {
        switch (pdfFailureOf(error)) {
        case PdfFailure::passwordNeeded:
            check = password ? PasswordCheck::wrongPassword : PasswordCheck::needsPassword;
            break;
        case PdfFailure::wrongPassword:
            check = PasswordCheck::wrongPassword;
            break;
        default:
            check = PasswordCheck::passes;
            break;
        }
    } catch (const std::runtime_error&) {
        // The bridge's own failures (a garbled answer, an engine that did not load).
        check = PasswordCheck::passes;
    }
    co_await PdfOutputFrame::disposeQuietly(doc);
    co_await PdfOutputFrame::disposeQuietly(pdf);
    co_return check;
}

PdfInspection PdfService::inspectionOf(const sheaf::PdfDoc& doc)
{
    PdfInspection out;
    out.pageCount = doc.pageCount();
    out.version = doc.version().isEmpty() ? QStringLiteral("1.0") : doc.version();
    out.isEncrypted = doc.isEncrypted();
    out.permissions = doc.permissions();
    out.pages = doc.pages();
    out.title = doc.title();
    out.author = doc.author();
    out.subject = doc.subject();
    out.keywords = doc.keywords();
    out.creator = doc.creator();
    out.producer = doc.producer();
    return out;
}

JobTask<PdfInspection> PdfService::inspect(QString input)
{
    co_await requireInput(input);
    co_return co_await inspectIn(nullptr, input);
}

JobTask<PdfInspection> PdfService::inspectCopy(QString copy)
{
    const DocumentRead<PdfInspection> read = [](std::shared_ptr<sheaf::Pdf>,
                                                std::shared_ptr<sheaf::PdfDoc> doc) -> JobTask<PdfInspection> {
        co_return inspectionOf(*doc);
    };
    co_return co_await readDocument(copy, read);
}

JobTask<int> PdfService::pageCountOfCopy(QString copy)
{
    const DocumentRead<int> read = [](std::shared_ptr<sheaf::Pdf>, std::shared_ptr<sheaf::PdfDoc> doc) -> JobTask<int> {
        co_return doc->pageCount();
    };
    co_return co_await readDocument(copy, read, false);
}

JobTask<PdfInspection> PdfService::inspectIn(CopyScopePtr outer, QString input)
{
    const CopyScopePtr scope = ReadableCopies::scopeFor(outer);
    std::exception_ptr failure;
    PdfInspection result;
    try {
        const QString copy = co_await _copies.readable(scope, input);
        result = co_await inspectCopy(copy);
    } catch (...) {
        failure = std::current_exception();
    }
    ReadableCopies::endScope(outer, scope);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

JobTask<QString> PdfService::output(QString input, QString suffix)
{
    co_return co_await _storage->newFile(derivedName(input, suffix, QStringLiteral("pdf")), QStringLiteral("PDFs"));
}

} // namespace orvel
