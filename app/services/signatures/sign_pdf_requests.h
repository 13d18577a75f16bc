#pragma once
// Sign PDF's save: a plain value built once when the save is submitted, from
// the marks on screen then, and handed to runSignPdf (sign_pdf_runners.h),
// which knows no window. It holds the PDF, the password the user gave for it,
// and each mark as a stamp on its page. The signed copy is named after the
// input with the suffix "signed" by the PDF service; a copy is filed under the
// shared documents as signed, one record per signed file.
#include "services/pdf/pdf_stamp.h"
#include "services/pdf/single_pdf_requests.h"
#include "services/signatures/signature_placement.h"

#include <QList>
#include <QString>

#include <memory>

namespace orvel {

struct SignPdfRequest {
    QString input;
    InputPasswords passwords;
    // The marks' images stamped on their pages, in the order placed (a later
    // one lies over an earlier one).
    QList<PdfStamp> stamps;
    // Temporary pictures among the stamps' images (the pad's drawings), each
    // removed when its last holder lets go: held here too, so that a save
    // still running after its screen closed finds them.
    QList<std::shared_ptr<const QString>> heldImages;

    // Stamps mark's image where it lies on its page, whose displayed width ÷
    // height is pageAspect: the mark's height follows from its width and the
    // two aspects.
    void place(const SignaturePlacement& mark, double pageAspect)
    {
        PdfStamp stamp;
        stamp.page = mark.page;
        stamp.image = mark.file;
        stamp.box = PageRect{mark.x, mark.y, mark.w, mark.heightOn(pageAspect)};
        stamp.opacity = 1.0;
        stamps.append(stamp);
    }
    // A save with no mark is refused: there is nothing to sign with.
    bool placesNothing() const { return stamps.isEmpty(); }
    static QString suffix() { return QStringLiteral("signed"); }
    // The shared documents' record of the signed copy: signing the same file
    // again replaces its copy there.
    QString sharedSourceId() const { return QStringLiteral("sign:") + input; }
};

struct SignPdfResult {
    // The signed copy in the library.
    QString file;
};

} // namespace orvel
