#pragma once
// The requests of the tools that open a portrait before they run: plain
// values built once when the opening is submitted, handed to their runners
// (portrait_tool_runners.h), which know no window, and the results the screens
// show once the job is done. The rules of what an opening finds live here.
#include "services/image/portrait_analysis.h"
#include "services/jobs/job_context.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

// A photo opened for "Remove background": a working copy, the person's
// outline on it and, when there is a person, the first preview on background
// with the edge as given.
struct OpenCutoutRequest {
    // The working copy's long side at most.
    static constexpr int workingSide = 2000;

    QString input;
    std::optional<quint32> background;
    double softness = 1.0;
    double halo = 0.2;

    // Whether a mask with this few bytes above 128 (under 2% of all) shows no person.
    static bool foundNoPerson(const PersonMask& mask);
};

struct OpenCutoutResult {
    QString working;
    // With a notice (no detector, no person) none of these.
    std::optional<PersonMask> mask;
    std::optional<MaskQuality> quality;
    std::optional<QByteArray> preview;
    JobPhrase notice;
};

// A photo opened for "Blur faces": a working copy and the faces on it.
struct OpenBlurPhotoRequest {
    static constexpr int workingSide = 1600;

    QString input;
};

struct OpenBlurPhotoResult {
    QString source;
    QString working;
    int width = 0;
    int height = 0;
    // None without the detector.
    std::optional<QList<PortraitFace>> faces;

    // What the screen says of the faces found: none looked for, none found, or how many.
    JobPhrase note() const;
};

} // namespace orvel
