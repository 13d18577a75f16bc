#pragma once
// The look of a PDF measured on a few small page renders, so that a compressed
// copy can be rejected when a page went blank, changed colour or stopped
// rendering. Main thread; each render pass uses a bridge of its own, or the
// one whose document of the file it is handed (ContentSample::Opened).
#include "core/operation_error.h"
#include "services/jobs/job_context.h"
#include "sheaf/ops/pdf.h"
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orvel {

struct PageStat {
    double meanRed = 0;
    double meanGreen = 0;
    double meanBlue = 0;
    double contrast = 0; // standard deviation of the luminance

    // None when png cannot be decoded or has no pixels.
    static std::optional<PageStat> of(const QByteArray& png);
    // The same measure of bare RGB rows (width * 3 bytes each, as the engine
    // renders them on request); none when they do not fill the size.
    static std::optional<PageStat> ofRgb(int width, int height, const QByteArray& rows);
    double colorShift(const PageStat& other) const;
    QString toString() const;
};

// Rejects a compressed result; never shown to the user.
class ContentMismatch : public OperationError {
public:
    explicit ContentMismatch(const QString& text) : OperationError(text) {}
    QString text() const { return message(); }

    void raise() const override { throw *this; }
    ContentMismatch* clone() const override { return new ContentMismatch(*this); }
};

class ContentSample {
public:
    // A session and the document of a file that it opened, which the sample
    // draws from instead of opening the file again, and disposes.
    struct Opened {
        std::shared_ptr<sheaf::Pdf> pdf;
        std::shared_ptr<sheaf::PdfDoc> doc;
    };

    std::vector<std::pair<int, PageStat>> stats; // in the order measured
    bool unusable = false;
    // With unusable: the engine's error of a sampled page that says what is
    // wrong (over its budget, or the file damaged), when one failed so; a
    // check fails with it, which says what happened.
    std::exception_ptr pageFailure;

    // Fails only with job's cancellation (JobCancelled, PdfCancelled). The
    // sessions it opens itself follow job's cancellation, as opened's should.
    static JobTask<ContentSample> of(QString file, int pageCount, Opened opened, JobContext job);
    static QList<int> indexes(int pageCount);
    // Completes, or throws ContentMismatch; a cancellation propagates as such.
    // With passes above 1 the measured pages are split into that many runs
    // that draw at once, each from a document and a bridge of its own; the
    // failure of the earliest run wins, as it would drawn in order. With
    // pageCount, a file with another count fails too.
    JobTask<void> check(QString file, int passes, std::optional<int> pageCount, JobContext job) const;
    // Compares one page; throws ContentMismatch. Public for tests.
    static void compare(int index, const PageStat& was, const std::optional<PageStat>& now);

    using OnPage = std::function<void(int, std::optional<PageStat>)>;
    // True when the file could not be opened or rendered for want of a password.
    // Not strict, a page over the engine's budget or failing as damaged is
    // skipped and its error kept in pageFailure (when given).
    // With opened, its document is file's and goes at the end as one render
    // opens and disposes. Strict, with pageCount, a file with another count
    // fails.
    static JobTask<bool> render(QString file, QList<int> indexes, OnPage onPage, bool strict,
                                std::shared_ptr<std::exception_ptr> pageFailure, Opened opened,
                                std::optional<int> pageCount, JobContext job);
};

} // namespace orvel
