/*
 * Converts rectangles between the fractions of a displayed page and PDF points, and picks the page
 * box they refer to. The two conversions are inverses for the same box and rotation, so a change
 * to a case in one needs the matching change in the other. Fractions run down from the top and
 * points run up from the bottom, which is why the y axis is flipped in the upright case.
 */
#include "services/pdf/page_geometry.h"

#include <algorithm>

namespace orvel {

// C++ keeps the sign of the dividend: -90 % 360 is -90, so 360 is added and the second remainder
// brings 360 back to 0.
int normalizedRotation(int rotation) { return ((rotation % 360) + 360) % 360; }

double displayAspect(int rotation, double height, double width)
{
    // Odd quarter turns swap the sides: a page 600 wide and 800 high at 90 gives 800 / 600. Note
    // that height comes before width in the parameters.
    const bool sideways = (normalizedRotation(rotation) / 90) % 2 == 1;
    return sideways ? height / width : width / height;
}

PageRect previewRectToPdf(const PageRect& box, const PageRect& rect, int rotation)
{
    const double X = box.x, Y = box.y, W = box.width, H = box.height;
    const double fx = rect.x, fy = rect.y, fw = rect.width, fh = rect.height;
    switch (normalizedRotation(rotation)) {
    case 90:
        // At 90 the displayed x runs along the page's height. In a 600 by 800 box at the origin,
        // {0.1, 0.2, 0.3, 0.1} becomes {120, 80, 60, 240}.
        return {X + fy * W, Y + fx * H, fh * W, fw * H};
    case 180:
        return {X + (1 - fx - fw) * W, Y + fy * H, fw * W, fh * H};
    case 270:
        return {X + (1 - fy - fh) * W, Y + (1 - fx - fw) * H, fh * W, fw * H};
    default:
        return {X + fx * W, Y + (1 - fy - fh) * H, fw * W, fh * H};
    }
}

PageRect pdfRectToPreview(const PageRect& box, const PageRect& rect, int rotation)
{
    // The box must have a width and height other than zero, as both are divisors.
    const double gx = (rect.x - box.x) / box.width;
    const double gy = (rect.y - box.y) / box.height;
    const double gw = rect.width / box.width;
    const double gh = rect.height / box.height;
    switch (normalizedRotation(rotation)) {
    case 90:
        return {gy, gx, gh, gw};
    case 180:
        return {1 - gx - gw, gy, gw, gh};
    case 270:
        return {1 - gy - gh, 1 - gx - gw, gh, gw};
    default:
        return {gx, 1 - gy - gh, gw, gh};
    }
}

PageRect clampToPage(const PageRect& rect)
{
    // Sizes are limited first so that 1 - width cannot be negative, which std::clamp needs of its
    // upper bound. A rectangle at x 0.9 with width 0.3 moves to 0.7 and keeps its width.
    const double width = std::clamp(rect.width, 0.0, 1.0);
    const double height = std::clamp(rect.height, 0.0, 1.0);
    return {std::clamp(rect.x, 0.0, 1 - width), std::clamp(rect.y, 0.0, 1 - height), width, height};
}

PageRect visibleBox(const PageRect& media, const std::optional<PageRect>& crop)
{
    if (!crop) {
        return media;
    }
    const double left = std::max(media.x, crop->x);
    const double bottom = std::max(media.y, crop->y);
    const double right = std::min(media.x + media.width, crop->x + crop->width);
    const double top = std::min(media.y + media.height, crop->y + crop->height);
    // Boxes that do not overlap give a negative difference and so end here too.
    if (right - left < 1 || top - bottom < 1) {
        return media;
    }
    return {left, bottom, right - left, top - bottom};
}

PageRect toPageRect(const sheaf::PdfRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

sheaf::PdfRect toPdfRect(const PageRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

} // namespace orvel
