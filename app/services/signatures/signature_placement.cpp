/*
 * Computes where automatic marks sit on a page, as plain arithmetic on page fractions without
 * state. Both functions turn a width fraction into a height fraction with the page's and the
 * image's aspect, and clampInto bounds positions that could fall off the page.
 */
#include "services/signatures/signature_placement.h"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// Clamps value into low … high; a range that is empty (high below low)
// gives low, and a value that is not a number gives low.
double clampInto(double value, double low, double high)
{
    if (std::isnan(value)) {
        return low;
    }
    return std::max(low, std::min(value, high));
}

} // namespace

SignaturePlacement markBeside(const SignaturePlacement& anchor, double aspect, const QString& file, int index,
                              double pageAspect)
{
    constexpr double width = 0.22;
    SignaturePlacement mark;
    mark.page = anchor.page;
    mark.file = file;
    mark.aspect = aspect;
    mark.w = width;
    mark.x = clampInto(anchor.x + anchor.w - width, 0, 1 - width);
    const double h = pageAspect * width / aspect;
    const double anchorHeight = anchor.w * pageAspect / anchor.aspect;
    // With h 0.07, an anchor ending at 0.57 puts stamp 0 at 0.5875 and stamp 1 at 0.675.
    double y = anchor.y + anchorHeight + 0.25 * h + index * 1.25 * h;
    // Written as a negation so that a y or h that is not a number also takes this branch, where
    // clampInto gives 0.
    if (!(y + h <= 1)) {
        y = clampInto(anchor.y - (index + 1) * 1.25 * h, 0, 1 - h);
    }
    mark.y = y;
    return mark;
}

QList<SignaturePlacement> initialsOnEveryPage(const QString& file, const QList<double>& pageAspects,
                                              const QSet<int>& markedPages, double aspect)
{
    QList<SignaturePlacement> marks;
    for (int i = 0; i < pageAspects.size(); ++i) {
        if (markedPages.contains(i)) {
            continue;
        }
        SignaturePlacement mark;
        mark.page = i;
        mark.file = file;
        mark.aspect = aspect;
        mark.w = 0.12;
        mark.x = 0.84;
        // With a page aspect of 0.7 and an image aspect of 2 the mark is 0.042 high and y is
        // 0.918.
        mark.y = clampInto(1 - 0.12 * pageAspects.at(i) / aspect - 0.04, 0, 1);
        marks.append(mark);
    }
    return marks;
}

} // namespace orvel
