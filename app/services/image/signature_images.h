#pragma once
// Signature images: lifting handwriting off a photo of paper into a
// transparent ink PNG, and trimming the transparent margins of a drawn or
// typed signature. Both jobs run in a background worker and answer the
// result's width-to-height ratio; they fail with signatureEmpty when there is
// no usable ink.
#include <QImage>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace orvel {

struct ImportSignatureMessage {
    quint32 ink = 0xFF000000; // ARGB; alpha ignored
    QString input;
    QString output;
};
double importSignatureJob(const ImportSignatureMessage& message);

struct TrimTransparentMessage {
    QString input;
    QString output;
    int padding = 6;
};
double trimTransparentJob(const TrimTransparentMessage& message);

QImage signatureFromPaper(const QImage& image, quint32 ink);
int otsuThreshold(const std::vector<quint8>& luma);
// Union of the boxes of the significant 8-connected components of mask == 1
// (left, top, right, bottom inclusive), or none.
std::optional<QRect> inkBox(const std::vector<quint8>& mask, int width, int height);

} // namespace orvel
