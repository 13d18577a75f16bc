#pragma once
// PdfLinkWriter adds clickable link annotations (web, e-mail and telephone
// addresses, jumps to a page) to an existing PDF without the PDF engine: it
// copies the input to the output and appends an incremental update (the new
// annotations, new versions of the pages that carry them, a cross-reference
// section in the form of the file's newest one, a trailer), then reads the
// output back to check that the links landed. The input is never changed.
// Each call runs in a background worker of its own and never throws: every
// failure is a result.
#include <QByteArray>
#include "services/jobs/job_task.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <variant>

namespace orvel {

struct PdfUriTarget {
    QString uri; // web addresses as they are; e-mail and telephone with "mailto:" / "tel:"
};

struct PdfPageTarget {
    int page = 0; // 0-based
};

using PdfLinkTarget = std::variant<PdfUriTarget, PdfPageTarget>;

// A link on the page as displayed (visible box turned by /Rotate): fractions
// of the displayed width and height from its top-left corner.
struct PdfLink {
    int page = 0; // 0-based
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    PdfLinkTarget target;
};

enum class PdfLinkFailure { noLinks, unreadable, encrypted, unsupported };

struct PdfLinkResult {
    int skipped = 0; // links not written; 0 with every failure
    std::optional<PdfLinkFailure> failure;
};

class PdfLinkWriter {
public:
    // output is made or overwritten (its folder too); after a failure it is
    // deleted, or may hold a partial copy when copying itself failed.
    static JobTask<PdfLinkResult> addLinks(QString input, QString output, QList<PdfLink> links);

    // The body of addLinks, synchronous; runs in the worker.
    static PdfLinkResult addLinksNow(const QString& input, const QString& output, const QList<PdfLink>& links);

    // The address text stored in the annotation: UTF-8, percent-escaped.
    static QByteArray escapeUri(const QString& uri);
    // The displayed rectangle in the page's user space, [x0 y0 x1 y1].
    static std::array<double, 4> userSpaceRect(const std::array<double, 4>& box, int rotation, double left, double top,
                                               double right, double bottom);
    // Three decimals at most, trailing zeros dropped: 72.1237 -> "72.124".
    static QByteArray number(double value);
};

} // namespace orvel
