#pragma once
// PdfText: what PdfService reads or writes of a PDF's text and forms: form
// fields and filling them, page texts, search hits as page boxes, an
// invisible text layer, metadata removal and PDF/A. Each runs in the frame
// PdfService describes, on the context it is given. Main thread only.
#include "services/pdf/page_ops.h"
#include "services/pdf/pdf_operation_context.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>

namespace orvel {

// A search hit: its page and its box as fractions of the displayed page.
struct TextHit {
    int page = 0;
    BurnBox box;
};

// Recognised text for the invisible layer; its box in points of the page as
// displayed, from the top-left corner.
struct HiddenTextRun {
    QString text;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// A hit's rectangle (user space) padded by 1.5 points, as a box of the
// displayed page with the given rotation.
BurnBox displayedHitBox(const sheaf::PdfRect& hit, const sheaf::PdfRect& mediaBox, int rotation);

class PdfText {
public:
    explicit PdfText(PdfOperationContext* context) : _context(context) {}

    // The operations as PdfService documents them.
    JobTask<QList<sheaf::PdfFormField>> formFields(QString input, JobContext job);
    JobTask<QString> fillForm(QString input, QList<std::pair<QString, QVariant>> values, bool flatten, JobContext job);
    JobTask<QStringList> pageTexts(QString input, ProgressCallback onProgress, JobContext job);
    JobTask<QList<TextHit>> findText(QString input, QString query, JobContext job);
    JobTask<QString> addHiddenText(QString input, QList<QList<HiddenTextRun>> runsByPage, JobContext job);
    JobTask<QString> scrubMetadata(QString input, JobContext job);
    JobTask<QString> toPdfA(QString input, JobContext job);

private:
    PdfOperationContext* _context;
};

} // namespace orvel
