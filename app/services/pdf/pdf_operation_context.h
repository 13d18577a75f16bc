#pragma once
// PdfOperationContext: what every group of PDF operations works with. The
// library storage and the image service, the readable copies of inputs (see
// ReadableCopies), the checks of an input, its inspection, and the staging of
// outputs: their names in the library, a body written from a readable copy,
// and the protection an encrypted original keeps. One per PdfService, shared
// by its groups; main thread only. Each call that works for a job takes it
// (JobContext job, last): its checks, cancellation, passwords and outputs.
#include "services/jobs/job_context.h"
#include "services/pdf/pdf_output_frame.h"
#include "services/pdf/readable_copies.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "sheaf/ops/pdf.h"

namespace orvel {

class ImageService;
class StorageService;

struct PdfInspection {
    int pageCount = 0;
    QString version;
    bool isEncrypted = false;
    // What the owner allows; present only for an encrypted document.
    std::optional<sheaf::PdfPermissions> permissions;
    QList<sheaf::PdfPageInfo> pages;
    std::optional<QString> title, author, subject, keywords, creator, producer;
};

// Whether a password (or none) lets a file be read: passes also when the
// file fails for another reason.
enum class PasswordCheck { passes, needsPassword, wrongPassword };

class PdfOperationContext {
public:
    PdfOperationContext(StorageService* storage, ImageService* images);
    PdfOperationContext(const PdfOperationContext&) = delete;
    PdfOperationContext& operator=(const PdfOperationContext&) = delete;

    StorageService* storage() const { return _storage; }
    ImageService* images() const { return _images; }
    ReadableCopies* copies() { return &_copies; }

    // --- Inputs ----------------------------------------------------------------
    // The input exists, has 5 bytes or more and passes the job's input checks
    // (pageByPage: its page count is asked for them).
    static JobTask<void> requireInput(QString input, bool pageByPage, JobContext job);
    // The page count of file, none when the engine cannot read it.
    static JobTask<std::optional<qint64>> pagesOf(QString file, JobContext job);
    // Whether file opens with password (none: without one); see PdfService.
    static JobTask<PasswordCheck> checkPassword(QString file, std::optional<QString> password, JobContext job);
    // requireInput, then the inspection of input's readable copy.
    JobTask<PdfInspection> inspect(QString input, JobContext job);
    // inspect within scope (a new one, ended here, when null), without the checks.
    JobTask<PdfInspection> inspectIn(CopyScopePtr scope, QString input, JobContext job);
    static PdfInspection inspectionOf(const sheaf::PdfDoc& doc);

    // --- Outputs ---------------------------------------------------------------
    // A new file in the library folder "PDFs", named after input with suffix,
    // recorded as an output of job.
    JobTask<QString> output(QString input, QString suffix, JobContext job);
    // output as an OutputName: the name is taken when the frame asks for it.
    PdfOutputFrame::OutputName outputName(QString input, QString suffix, JobContext job);
    using WriteBodyFrom = std::function<PdfOutputFrame::WriteBody(QString copy)>;
    // A new output named with suffix, written from input's readable copy.
    JobTask<QString> writeOne(QString input, QString suffix, WriteBodyFrom body, std::optional<int> pages,
                              JobContext job);
    // write as it is, or for an encrypted original (opened without a password:
    // an owner password only) the pages it writes moved into the original's
    // own encryption, so that the protection stays. redacting: nothing of the
    // original's pages, metadata or scripts may stay in the output.
    PdfOutputFrame::FileWriter protectedWriter(bool encrypted, QString original, PdfOutputFrame::FileWriter write,
                                               bool redacting, JobContext job);
    // The files merged, or the given pages of source, written straight into
    // target through bridge (no staging: target is a scratch file).
    static JobTask<void> mergeFiles(std::shared_ptr<sheaf::Pdf> bridge, QStringList files, QString target);
    static JobTask<void> extractToFile(std::shared_ptr<sheaf::Pdf> bridge, QString source, QString target,
                                       QList<int> pages);

private:
    static JobTask<PdfInspection> inspectCopy(QString copy, JobContext job);

    StorageService* _storage;
    ImageService* _images;
    ReadableCopies _copies;
};

} // namespace orvel
