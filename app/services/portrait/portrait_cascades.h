#pragma once
// The OpenCV half of the portrait detector (portrait_detector.h), built into
// the vision library (services/vision/vision_library.h) so that only a
// process that looks for faces maps OpenCV. The services look these up by
// their C names; both sides are built together, so the signatures are C++.
// Each runs on the calling worker thread, which keeps its own cascades.
#include "services/image/portrait_analysis.h"

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

extern "C" {

// Whether the cascades in dataFolder load on this thread.
Q_DECL_EXPORT bool orvel_portrait_cascades_load(const QString& dataFolder);

// The faces in image, left to right; nothing when the cascades do not load.
Q_DECL_EXPORT std::optional<QList<PortraitFace>> orvel_detect_portrait_faces(const QImage& image,
                                                                             const QString& dataFolder);

// The person around faces (not empty) into mask, whose size and all-background
// confidence are set: small is the image scaled by scale to the mask's size.
Q_DECL_EXPORT void orvel_segment_person(const QImage& small, const QList<PortraitFace>& faces, double scale,
                                        PersonMask& mask);

} // extern "C"

} // namespace orvel
