#pragma once
// The request of a comparison of two PDFs and what it found: plain values.
// The screen builds the request once when a comparison is submitted and
// hands it to runComparePdfs (compare_pdfs_runners.h), which knows no window.
// Nothing is written.
#include "services/pdf/text_diff.h"

#include <QString>

namespace orvel {

struct ComparePdfsRequest {
    QString original;
    QString newVersion;
};

struct ComparePdfsResult {
    // The word difference of the two texts, pages joined by line breaks.
    TextDiff diff;
    // Which side had no text (a scan, say).
    bool originalEmpty = false;
    bool newEmpty = false;
};

} // namespace orvel
