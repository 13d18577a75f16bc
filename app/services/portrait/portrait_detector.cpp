/*
 * Looks up the detector and the segmenter by name in the vision library and wraps them in two jobs
 * that start from a file path. Both jobs make sure the cascades load before they decode, so no
 * photo is decoded for a detector that cannot run. Segmentation gets a reduced picture, while the
 * face boxes stay in pixels of the full one, so the scale between the two is passed along with
 * them.
 */
#include "services/portrait/portrait_detector.h"

#include "core/portrait_detector_data.h"
#include "services/image/image_ops.h"
#include "services/portrait/portrait_cascades.h"
#include "services/vision/vision_library.h"

#include <algorithm>
#include <cmath>

namespace orvel {

// Without the cascade files the vision library is not even loaded.
bool portraitDetectorLoads(const QString& dataFolder)
{
    if (!hasPortraitDetectorData(dataFolder)) {
        return false;
    }
    const auto load = visionFunction<decltype(orvel_portrait_cascades_load)>("orvel_portrait_cascades_load");
    return load && load(dataFolder);
}

std::optional<QList<PortraitFace>> detectPortraitFaces(const QImage& image, const QString& dataFolder)
{
    if (!hasPortraitDetectorData(dataFolder)) {
        return std::nullopt;
    }
    const auto detect = visionFunction<decltype(orvel_detect_portrait_faces)>("orvel_detect_portrait_faces");
    return detect ? detect(image, dataFolder) : std::nullopt;
}

PersonMask segmentPerson(const QImage& image, const QList<PortraitFace>& faces)
{
    const int W = image.width();
    const int H = image.height();
    const int longSide = std::max(W, H);
    const double k = longSide > maskSide ? double(maskSide) / longSide : 1.0;
    // With maskSide at 400, a 4000 x 3000 photo has k = 0.1 and a 400 x 300 mask. A 4000 x 3 strip
    // would round to a height of 0, so each side is at least 1.
    const int mw = std::max(int(std::lround(W * k)), 1);
    const int mh = std::max(int(std::lround(H * k)), 1);
    PersonMask mask;
    mask.maskWidth = mw;
    mask.maskHeight = mh;
    // Zero bytes mean background. This mask is returned as it is without faces, below 8 cells a
    // side, or when the segmenter is not found.
    mask.confidence = QByteArray(qsizetype(mw) * mh, '\0');
    if (faces.isEmpty() || mw < 8 || mh < 8) {
        return mask;
    }
    // Faces come from the detector, so the library is loaded by now.
    if (const auto segment = visionFunction<decltype(orvel_segment_person)>("orvel_segment_person")) {
        segment(resizeArea(image, mw, mh), faces, k, mask);
    }
    return mask;
}

std::optional<QList<PortraitFace>> detectFacesJob(const PortraitJobMessage& message)
{
    // This loads the cascades into the worker thread's cache, from which the detection below takes
    // them.
    if (!portraitDetectorLoads(message.dataFolder)) {
        return std::nullopt;
    }
    const WorkingImage decoded = decodeImageFile(message.input);
    return detectPortraitFaces(decoded.image, message.dataFolder);
}

PortraitAnalysis analyzePortraitJob(const PortraitJobMessage& message)
{
    PortraitAnalysis analysis;
    if (!portraitDetectorLoads(message.dataFolder)) {
        // The mask stays unset here, which is how runOpenCutout tells a missing detector from a
        // photo without a person.
        const ImageSize size = readImageSize(message.input);
        analysis.width = size.width;
        analysis.height = size.height;
        analysis.detectorUnavailable = true;
        return analysis;
    }
    const WorkingImage decoded = decodeImageFile(message.input);
    analysis.width = decoded.width();
    analysis.height = decoded.height();
    analysis.faces = detectPortraitFaces(decoded.image, message.dataFolder).value_or(QList<PortraitFace>{});
    analysis.mask = segmentPerson(decoded.image, analysis.faces);
    return analysis;
}

} // namespace orvel
