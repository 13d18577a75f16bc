#pragma once
// One page of the images-to-PDF list: the image it was made from, the image
// shown and saved (the source until the first edit, then the latest render
// of the source with the page's settings), and those settings.
#include "services/image/scan_filters.h"

#include <QString>

namespace orvel {

struct ImagePdfPage {
    QString source;
    QString file;
    ScanFilter filter = ScanFilter::original;
    int quarterTurns = 0;
    double brightness = 0;
    double contrast = 0;
    bool adjustOpen = false;
    int key = 0;

    bool edited() const { return filter != ScanFilter::original || brightness != 0 || contrast != 0; }
    // Deletes the rendered copy; the source is never deleted.
    void discard() const;
};

} // namespace orvel
