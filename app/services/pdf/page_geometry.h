#pragma once
// Page geometry between what a preview shows and PDF user space. A fraction
// rectangle spans the displayed page (after its rotation, within its visible
// box) from its top-left corner, in fractions 0..1; a PDF rectangle is in
// points of the unrotated page with its lower-left corner at (x, y). Pure
// functions of numbers.
#include "sheaf/types/pdf_values.h"

#include <optional>

namespace orvel {

struct PageRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const PageRect&) const = default;
};

// The rotation reduced to 0..359 (so -90 is 270).
int normalizedRotation(int rotation);
// Displayed width over displayed height of a page of the given unrotated size.
double displayAspect(int rotation, double height, double width);
// box: the page box the fractions refer to, in points.
PageRect previewRectToPdf(const PageRect& box, const PageRect& rect, int rotation);
PageRect pdfRectToPreview(const PageRect& box, const PageRect& rect, int rotation);
// The fraction rectangle moved and shrunk to lie inside the page.
PageRect clampToPage(const PageRect& rect);
// The crop box clipped to the media box; the media box when there is no crop
// box or it leaves less than a point either way.
PageRect visibleBox(const PageRect& media, const std::optional<PageRect>& crop);

PageRect toPageRect(const sheaf::PdfRect& rect);
sheaf::PdfRect toPdfRect(const PageRect& rect);

} // namespace orvel
