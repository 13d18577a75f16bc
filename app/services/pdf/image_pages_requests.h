#pragma once
// The request of a PDF made of image pages (images to PDF, the scan review)
// and what it made: plain values. The screen builds the request once when the
// save is submitted and hands it to runImagePagesPdf (image_pages_runners.h),
// which knows no window.
#include <QString>
#include <QStringList>

namespace orvel {

struct ImagePagesPdfRequest {
    // The longest side of a page image in the PDF, in pixels (A4 at 300 dpi).
    static constexpr int maxLongSide = 3508;

    // The page images in order, as the user edited them; laid perPage to a
    // sheet (the composed sheets deleted afterwards) and written as name +
    // ".pdf" into the library folder.
    QStringList images;
    // Images on one page: 1, 2, 4 or 6.
    int perPage = 1;
    // The file name without ".pdf".
    QString name;
    // The library folder it goes to.
    QString folder;
};

struct ImagePagesPdfResult {
    QString file;
    // The file names of the images left out, and why the first one was.
    QStringList leftOut;
    QString reason;
};

} // namespace orvel
