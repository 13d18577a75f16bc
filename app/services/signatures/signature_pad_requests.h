#pragma once
// The requests of the signature pad's runs and the image each gives: plain
// values. The pad builds a request once "Use this" is pressed (a drawing, a
// typed signature) or a photo is picked, from what it shows then, and hands
// it to its runner (signature_pad_runners.h), which knows no window. The
// image is a trimmed transparent PNG in the temporary folder, owned by
// whoever takes it.
#include "models/ink_stroke.h"
#include "services/signatures/typed_signature.h"

#include <QList>
#include <QSizeF>
#include <QString>

namespace orvel {

struct DrawnSignatureRequest {
    // Each in its own ink, as drawn on the pad.
    QList<InkStroke> strokes;
    // The pad's size as drawn on (logical pixels): the image keeps its aspect.
    QSizeF padSize;

    // The drawing is painted this many pixels wide before it is trimmed.
    static constexpr double imageWidth = 1600;
    QSizeF imageSize() const;
};

struct TypedSignatureRequest {
    TypedSignatureLayout layout;
    quint32 ink = 0xFF111111; // 0xAARRGGBB
};

struct PhotoSignatureRequest {
    // A photo of ink on paper.
    QString photo;
    // 0xAARRGGBB; the lifted strokes take its colour, opaque.
    quint32 ink = 0xFF111111;

    quint32 inkColour() const { return ink & 0x00FFFFFFu; }
};

struct SignatureImage {
    QString file;
    // Width ÷ height of the trimmed image.
    double aspect = 1;
};

} // namespace orvel
