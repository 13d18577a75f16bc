#pragma once
// layoutCreateDocument turns a Create document into finished pages (the
// page drawings the canvas shows and the PDF export writes) and hit boxes.
// Blocks without a frame flow from the top of the first page and break
// across pages; each framed block is laid out on a transparent flow of its
// own in its column on its page (running on to later pages when it is too
// long) and painted over the flowing content; header, footer, page numbers
// and stamps come last. At most 50 pages: more fail with the catalogue's
// too-many-pages AppException. Pictures are implicitly shared values, so
// whatever a failed layout had recorded is freed on the way out.
// Main thread only (fonts, pictures).
#include "services/create/create_document.h"
#include "services/templates/page_flow.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

namespace orvel {

struct CreateBlockBox {
    QString id;
    int page = 0;
    QRectF rect; // page points, origin top left
};

struct CreateLayout {
    QList<TemplatePageDrawing> pages;
    QList<CreateBlockBox> boxes; // flowing blocks in document order, then framed ones

    QList<CreateBlockBox> boxesOf(const QString& id) const;
    // Releases every page picture.
    void dispose();
};

// images: decoded photos and stamp images by name; a missing name is an
// image not loaded yet (a placeholder, or nothing for a stamp).
CreateLayout layoutCreateDocument(const CreateDocument& document, const QHash<QString, QImage>& images);

// Width over height that a text stamp of text takes.
double stampTextAspect(const QString& text);

} // namespace orvel
