#pragma once
// PortraitService: faces and person masks of portraits. Each call decodes the
// file in a background worker (the engine's limits apply) and runs the
// OpenCV detector there on a bounded copy (portrait_detector.h). When the
// detector's cascade files do not load, detectFaces completes with nothing
// and analyze with the image size, no faces, no mask and
// detectorUnavailable, which the screens turn into their "not available"
// notices. Main thread only.
#include "services/image/portrait_analysis.h"
#include "services/jobs/job_task.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvel {

class ImageService;

class PortraitService {
public:
    explicit PortraitService(ImageService* images);
    // A service whose detector reads its cascades from dataFolder.
    PortraitService(ImageService* images, QString dataFolder);

    ImageService* images() const { return _images; }
    // Whether the detector's data is there (the cascades may still fail to load).
    bool detectorAvailable() const;

    JobTask<std::optional<QList<PortraitFace>>> detectFaces(QString file);
    // A failure to read the file propagates.
    JobTask<PortraitAnalysis> analyze(QString file);

private:
    ImageService* _images;
    QString _dataFolder;
};

} // namespace orvel
