#pragma once
// PdfPages: the page-set operations of PdfService (split, merge, rebuild in
// a new order, rotate, odd or even pages, extract, reverse, remove blank
// pages, delete, flatten), each in the frame PdfService describes, on the
// context it is given. Main thread only.
#include "services/pdf/pdf_operation_context.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orvel {

// What removing blank pages made and how many pages went.
struct BlankPageResult {
    QString file;
    int removed = 0;
};

class PdfPages {
public:
    explicit PdfPages(PdfOperationContext* context) : _context(context) {}

    // The operations as PdfService documents them.
    JobTask<QStringList> split(QString input, ProgressCallback onProgress, int pagesPerFile, JobContext job);
    JobTask<QString> merge(QStringList files, JobContext job);
    JobTask<QString> rebuild(QString input, QList<int> order, QMap<int, int> turns, QString suffix, JobContext job);
    JobTask<QString> rotate(QString input, int degrees, std::optional<QList<int>> pages, JobContext job);
    JobTask<QString> oddOrEvenPages(QString input, bool odd, JobContext job);
    JobTask<QString> extractPages(QString input, QList<int> pages, QString suffix, JobContext job);
    JobTask<QString> reversePages(QString input, JobContext job);
    JobTask<BlankPageResult> removeBlankPages(QString input, ProgressCallback onProgress, JobContext job);
    JobTask<QString> deletePages(QString input, QList<int> pages, JobContext job);
    JobTask<QString> flatten(QString input, JobContext job);

private:
    struct SplitRun;
    // One worker of a split: opens an editor when given none (an unencrypted
    // input) and writes parts from it until none is left or a worker failed.
    JobTask<void> writeParts(std::shared_ptr<sheaf::Pdf> pdf, std::shared_ptr<sheaf::PdfEditor> editor,
                             std::shared_ptr<SplitRun> run);
    // Takes the split's next part until none is left or a worker failed;
    // editor is null for an encrypted input.
    JobTask<void> writePartsFrom(std::shared_ptr<sheaf::Pdf> pdf, std::shared_ptr<sheaf::PdfEditor> editor,
                                 std::shared_ptr<SplitRun> run);
    // The page count of copy, through a bridge of its own, without the facts
    // of each page.
    static JobTask<int> pageCountOfCopy(QString copy, JobContext job);
    JobTask<QString> rebuildFrom(QString input, QString copy, QList<int> order, QMap<int, int> turns, QString suffix,
                                 JobContext job);
    // The given pages of copy, in order, as the new document out; an
    // encrypted copy's protection stays (see protectedWriter).
    JobTask<QString> writeExtracted(QString copy, QString out, QList<int> pages, JobContext job);
    // The files merged into out, in original's protection when encrypted.
    JobTask<QString> writeMerged(QString original, bool encrypted, QString out, QStringList files, int pages,
                                 JobContext job);

    PdfOperationContext* _context;
};

} // namespace orvel
