#pragma once
// The geometry of a placed picture, the one markup object that turns about
// the centre of its rect. It works in page-width units (y divided by the
// page aspect, width / height of the displayed page) so that a turn keeps
// the picture's shape.
#include "services/markup/markup_objects.h"

namespace orvel {

bool imageHits(const ImageMarkup& markup, QPointF point, double aspect, double tolerance);
// The picture after dragging a corner handle to point; other handles change nothing.
std::shared_ptr<const ImageMarkup> resizeImage(const ImageMarkup& markup, MarkupHandle handle, QPointF point,
                                               double aspect);
// The rotation that turns the picture's top towards point, snapping to
// quarter turns within 2 degrees; in (-pi, pi].
double rotationFor(const ImageMarkup& markup, QPointF point, double aspect);
QPointF imageHandlePosition(const ImageMarkup& markup, MarkupHandle handle, double aspect);
// A new picture's rect: 40 % of the page width wide, at most 80 % of the
// page height high, centred.
MarkupRect newImageRect(double aspect, double ratio);

} // namespace orvel
