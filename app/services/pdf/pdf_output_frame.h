#pragma once
// PdfOutputFrame: how an operation's output comes to be. The engine (or plain
// bytes) writes a hidden staging file with a unique token beside the output;
// the file is verified and only then renamed to the output. On failure no
// staging file remains, and neither does the output unless it is shared.
// Stateless; main thread only, with file creation, flushing and renames on
// workers. Each call that opens a bridge of its own disposes it.
//
// An edit of an input goes through editCopy: the input's readable copy, then
// the output's name, then editFrom (or another work on the copy).
//
// The calls that work for a job take it (JobContext job, last): the engine
// sessions they open follow its cancellation (session), the readable copies
// read its passwords. A call given a session works in that session's job.
#include "services/jobs/job_context.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "sheaf/io/file_sink.h"
#include "sheaf/ops/pdf.h"

namespace orvel {

class ReadableCopies;

using ProgressCallback = std::function<void(JobProgress)>;

class PdfOutputFrame {
public:
    PdfOutputFrame() = delete;

    using WriteBody = std::function<sheaf::PdfTask<void>(std::shared_ptr<sheaf::Pdf>, sheaf::DataSinkPtr)>;
    using Verify = std::function<JobTask<void>(QString staging)>;
    using Mutation = std::function<JobTask<void>(std::shared_ptr<sheaf::PdfEditor>)>;
    using FileWriter = std::function<JobTask<void>(QString file)>;
    // Reserves an operation's output and gives its path.
    using OutputName = std::function<JobTask<QString>()>;
    // Writes output from the readable copy and gives the written output.
    using CopyWork = std::function<JobTask<QString>(QString copy, QString output)>;

    // The hidden sibling "." + name + "." + token + ".part" of output.
    static QString stagingFor(const QString& output, const QString& token);
    // A token unique in this process and, with its time stamp, across runs.
    static QString uniqueToken();
    // Creates path exclusively (fails when it exists).
    static void createExclusively(const QString& path);
    // The same on a worker (file creation can be slow); for staging files.
    static JobTask<void> createStaging(QString path);
    // Creates the staging file path exclusively and opens it as a sink, in
    // one step on a worker.
    static JobTask<std::shared_ptr<sheaf::FileSink>> openStaging(QString path);
    // Flushes staging to the device and renames it over output, on a worker.
    static JobTask<QString> commit(QString staging, QString output);
    // The same for a staging file whose sink was closed synced: only the
    // rename and the folder's sync are left.
    static JobTask<QString> commitSynced(QString staging, QString output);
    // Once every staged file's sync (startSyncFile, one per file, started as
    // each was staged) has reached the device, renames each over its output
    // and makes the renames durable; on a worker. The outputs share one
    // folder.
    static JobTask<void> commitBatch(QStringList staged, QStringList outputs, QList<QFuture<bool>> syncs);

    // With origin (the file the output was made from), a last page that
    // fails to draw in the very words the origin's last page fails in is no
    // failure: no output of it could draw that page.
    static JobTask<void> verifyPdf(QString file, std::optional<int> expectedPages, QString origin, JobContext job);
    // The same check in a session the caller holds (and disposes).
    static JobTask<void> verifyPdfIn(std::shared_ptr<sheaf::Pdf> pdf, QString file, std::optional<int> expectedPages);
    // Its first steps alone: the file exists, has 5 bytes or more and begins
    // with "%PDF-"; for a file the engine has opened again and drawn itself.
    static void checkPdfHead(const QString& file);

    // The engine writes a new document into the staging file of output.
    // sharedOut: output belongs to someone else and is left alone on failure.
    static JobTask<QString> writeFrom(QString output, WriteBody body, std::optional<int> pages, bool sharedOut,
                                      Verify verify, JobContext job);
    // The same in a session the caller holds (and disposes), for outputs
    // written one after another from one open document.
    static JobTask<QString> writeFromIn(std::shared_ptr<sheaf::Pdf> pdf, QString output, WriteBody body,
                                        std::optional<int> pages, bool sharedOut = false, Verify verify = {});
    // The writing and the check of writeFromIn without the commit: returns the
    // verified staging file of output. synced: flushed to the device; else the
    // caller commits it with commitBatch. On failure the staging file and
    // (unless sharedOut) the output are deleted.
    static JobTask<QString> stageFromIn(std::shared_ptr<sheaf::Pdf> pdf, QString output, WriteBody body,
                                        std::optional<int> pages, bool sharedOut, Verify verify, bool synced);
    // The engine edits readable and saves it into the staging file of output.
    // The expected page count is pages, else none when pagesMayChange, else
    // the count before the mutation. With password, readable is opened with
    // it and the output keeps its encryption.
    static JobTask<QString> editFrom(QString readable, QString output, Mutation mutation, std::optional<int> pages,
                                     bool pagesMayChange, std::optional<QString> password, JobContext job);
    // input edited into a new output: its readable copy is made (without a
    // scope: a fresh one, deleted at the end when it is a repaired one), then
    // output names the output, then editFrom edits the copy into it with
    // mutation. Nothing is named when the copy fails.
    static JobTask<QString> editCopy(ReadableCopies* copies, QString input, OutputName output, Mutation mutation,
                                     JobContext job);
    // The same frame with any work on the copy in place of the edit (a new
    // document the engine writes from it, a rewrite).
    static JobTask<QString> editCopy(ReadableCopies* copies, QString input, OutputName output, CopyWork work,
                                     JobContext job);
    // Bytes made without the engine, staged, verified and committed.
    static JobTask<QString> writeBytes(QString output, QByteArray bytes, std::optional<int> expectedPages,
                                       JobContext job);
    // write fills the staging file of output, which is verified and committed.
    static JobTask<QString> writeFile(QString output, FileWriter write, std::optional<int> expectedPages,
                                      JobContext job);

    // A new engine session whose requests follow job's cancellation (none
    // outside a job); the caller disposes it.
    static std::shared_ptr<sheaf::Pdf> session(const JobContext& job);

    // Disposes (a disposal follows no job, so a cancelled job still closes
    // what it opened); failures are dropped.
    static JobTask<void> disposeQuietly(std::shared_ptr<sheaf::Pdf> pdf);
    static JobTask<void> disposeQuietly(std::shared_ptr<sheaf::PdfDoc> doc);
    static JobTask<void> disposeQuietly(std::shared_ptr<sheaf::PdfEditor> editor);
    // Checks job's cancellation, then reports progress.
    static void tick(const JobContext& job, const ProgressCallback& onProgress, qint64 done, qint64 total,
                     JobStep step = JobStep::page);

private:
    // The check of verifyPdf, with or without drawing the last page; in a
    // session of its own, or in the caller's.
    static JobTask<void> checkFile(QString file, std::optional<int> expectedPages, bool drawLast, QString origin,
                                   JobContext job);
    static JobTask<void> checkIn(std::shared_ptr<sheaf::Pdf> pdf, QString file, std::optional<int> expectedPages,
                                 bool drawLast, QString origin = {});
};

} // namespace orvel
