#pragma once
// What is known about a portrait: its detected faces, an optional person
// mask and the measures derived from them. Plain values, copied into workers
// inside messages.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

// One detected face, in pixels of the analysed image.
struct PortraitFace {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double chinY = 0;
    std::optional<double> eyeY;
    std::optional<double> tiltDegrees;
    std::optional<double> turnDegrees;
    std::optional<double> eyesOpen;
    std::optional<double> smiling;
};

// The verdict on a person mask.
struct MaskQuality {
    double coverage = 0;
    double edgeShare = 0;
    bool faceInside = true;

    // The passport guide's reading: the outline is unclear.
    bool isPoor() const { return coverage < 0.04 || !faceInside || edgeShare > 0.22; }
};

// A person segmentation: maskWidth x maskHeight confidence bytes, row by
// row; 0 background, 255 person, 128 or more counts as person.
struct PersonMask {
    int maskWidth = 0;
    int maskHeight = 0;
    QByteArray confidence;

    int at(int x, int y) const { return static_cast<unsigned char>(confidence[qsizetype(y) * maskWidth + x]); }
    MaskQuality assess(const std::optional<PortraitFace>& face, int imageHeight, int imageWidth) const;
};

struct PortraitAnalysis {
    int width = 0;
    int height = 0;
    std::optional<PersonMask> mask;
    QList<PortraitFace> faces;
    bool detectorUnavailable = false;

    bool hasOneFace() const { return faces.size() == 1; }
    std::optional<MaskQuality> maskQuality() const;
};

// Light and sharpness measures of a portrait.
struct PhotoQuality {
    double meanLuma = 0;
    double brightLevel = 0;
    double highlightShare = 0;
    double sideImbalance = 0;
    double sharpness = 0;
};

PhotoQuality measurePhotoQuality(const QImage& image, const std::optional<PortraitFace>& face,
                                 const std::optional<PersonMask>& mask);
// Variance of the 4-neighbour Laplacian over the band around the eyes and nose.
double bandSharpness(const QImage& image, const std::optional<PortraitFace>& face, int left, int top, int right,
                     int bottom);

struct PhotoQualityMessage {
    std::optional<PortraitFace> face;
    QString input;
    std::optional<PersonMask> mask;
};
PhotoQuality photoQualityJob(const PhotoQualityMessage& message);

} // namespace orvel
