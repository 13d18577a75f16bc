#pragma once
// The requests of the page-view PDF tools' jobs (redact, annotate): plain
// values built once when a run is submitted, from what the screen shows then,
// and handed to the runners (page_tool_runners.h), which know no window; and
// the results the screens take once the jobs have completed.
#include "services/markup/markup_session.h"
#include "services/pdf/page_ops.h"
#include "services/pdf/pdf_operation_context.h"
#include "services/pdf/pdf_redraw.h"
#include "services/pdf/pdf_text.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace orvel {

// Opens a PDF for redaction: its pages' facts and the picture of the page the
// screen shows first.
struct RedactOpenRequest {
    QString input;
    // The picture's largest width in pixels.
    int renderWidth = 1400;
};

struct RedactOpenResult {
    QString file;
    PdfInspection inspection;
    // The first page as PNG; none when it did not draw (firstPageFailed) or
    // the engine drew nothing of it.
    std::optional<QByteArray> firstPage;
    bool firstPageFailed = false;
};

// Finds a text on every page, to mark each hit for redaction.
struct RedactFindRequest {
    QString input;
    // As typed; searched and named trimmed.
    QString text;

    QString query() const { return text.trimmed(); }
};

struct RedactFindResult {
    // The text searched for, trimmed.
    QString query;
    // Each hit's page and its box, in fractions of the page as displayed.
    QList<TextHit> hits;
};

// The redacted copy of input: each page's boxes (fractions of the page as
// displayed) burnt in. Pages are kept in page order and only those with a
// box; the counts the save button names are the request's.
struct RedactPdfRequest {
    QString input;
    RedactionBoxes boxes;

    // Adds page's boxes; a page without any is left out, a page given again
    // takes the new boxes after its earlier ones.
    void mark(int page, const QList<BurnBox>& pageBoxes)
    {
        if (pageBoxes.isEmpty()) {
            return;
        }
        const auto later =
            std::find_if(boxes.begin(), boxes.end(), [page](const auto& entry) { return entry.first >= page; });
        if (later != boxes.end() && later->first == page) {
            later->second.append(pageBoxes);
        } else {
            boxes.insert(later, {page, pageBoxes});
        }
    }
    int markedPages() const { return int(boxes.size()); }
    int boxCount() const
    {
        int n = 0;
        for (const auto& entry : boxes) {
            n += int(entry.second.size());
        }
        return n;
    }
};

// Opens a PDF for annotation. A copy Orvel annotated earlier (one with a
// sidecar that still matches it) opens its hidden source with the saved
// objects, so they stay editable; any other PDF opens itself, without objects.
struct AnnotateOpenRequest {
    QString input;
};

struct AnnotateOpenResult {
    // The file opened (what the user chose) and the one whose pages are shown
    // and annotated: its source when it is an annotated copy, else itself.
    QString file;
    QString base;
    PdfInspection inspection;
    std::shared_ptr<MarkupSession> session;
};

} // namespace orvel
