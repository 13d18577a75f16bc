#pragma once
// The requests of the passport photo maker: plain values built once when a
// run is submitted from what the wizard shows, handed to their runners
// (passport_photo_runners.h), which know no window, and what the runs give.
#include "services/image/passport_photo.h"
#include "services/image/portrait_analysis.h"
#include "services/passport/passport_preset.h"

#include <QString>

#include <optional>

namespace orvel {

// A photo loaded into the wizard: a working copy at most workSide pixels on
// its longer side for analysis and previews, a full copy at most fullSide
// for the files (the working copy itself when they come out the same size).
struct LoadPassportPhotoRequest {
    static constexpr int workSide = 2000;
    static constexpr int fullSide = 4800;

    QString file;
};

// What one load of a photo made: the two copies, the scale between them
// and what the portrait analysis and the quality measure found. A portrait
// that cannot be analysed loads with its size alone, as without a detector.
struct PassportLoaded {
    QString work;
    QString full;
    double fullScale = 1;
    PortraitAnalysis analysis;
    std::optional<PhotoQuality> quality;
};

// The print-size photo of preset and, where the preset has one and online
// is given, its online copy (kept under the preset's size limit).
struct MakePassportPhotoRequest {
    PassportPreset preset;
    PassportComposeMessage print;
    std::optional<PassportComposeMessage> online;
};

struct MadePassportPhoto {
    QString photo;
    std::optional<QString> digital;
};

// A print sheet of copies of photo.
struct PassportSheetRequest {
    QString photo;
    PrintSheet sheet = PrintSheet::photo4x6;
};

} // namespace orvel
