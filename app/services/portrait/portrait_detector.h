#pragma once
// The portrait detector on OpenCV: faces from the frontal-face cascades, the
// eye line and tilt from the eye cascade, a smile probability from the smile
// cascade and the chin from the face's proportions; the person mask by
// GrabCut seeded from the faces and a head-and-shoulders prior, with a soft
// edge. It needs no model beyond the cascade files of opencv-data. OpenCV is
// called only from the vision library (portrait_cascades.h), which the first
// detection loads; without it the detector does not load, as without the
// cascades.
//
// Plain synchronous functions meant for a background worker; each worker
// thread loads the cascades once and keeps them. Detection works on a copy
// at most detectionSide pixels on the long side and the segmentation on one
// at most maskSide, so their cost does not grow with the photo; results are
// in pixels of the image given.
#include "services/image/portrait_analysis.h"

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

inline constexpr int detectionSide = 800;
inline constexpr int maskSide = 400;

// Whether the cascades in dataFolder load (looked at on the calling thread).
bool portraitDetectorLoads(const QString& dataFolder);

// The faces in image, left to right; nothing when the cascades do not load.
std::optional<QList<PortraitFace>> detectPortraitFaces(const QImage& image, const QString& dataFolder);

// The person mask of image around faces: all background without faces.
PersonMask segmentPerson(const QImage& image, const QList<PortraitFace>& faces);

struct PortraitJobMessage {
    QString dataFolder;
    QString input;
};
// Decodes input (the engine's limits apply) and finds its faces.
std::optional<QList<PortraitFace>> detectFacesJob(const PortraitJobMessage& message);
// Decodes input, finds its faces and segments the person. Without the
// cascades: the size, no faces, no mask and detectorUnavailable.
PortraitAnalysis analyzePortraitJob(const PortraitJobMessage& message);

} // namespace orvel
