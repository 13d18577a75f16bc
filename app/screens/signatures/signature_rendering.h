#pragma once
// Typed signatures and text stamps as transparent PNG files, painted in a
// worker thread. A typed signature is drawn at up to 10 pixels per glyph
// unit and at most 3000 pixels wide; a stamp is one line of JetBrains Mono
// (weight 500, size 64, ink 0xFF111111) with a margin of 9.6 on every side.
#include "services/signatures/typed_signature.h"

#include <QCoroTask>
#include <QSize>
#include <QString>

#include <utility>

namespace orvel {

// The pixel size a layout is rendered at.
QSize typedSignaturePixelSize(const TypedSignatureLayout& layout);

// Fails with AppException(signatureEmpty) for an empty layout, and as the
// ink canvas's export does when the image cannot be encoded or written.
QCoro::Task<QString> renderTypedSignaturePng(TypedSignatureLayout layout, quint32 color, QString file);

// The written file and its aspect (width ÷ height of the whole pixels);
// fails with "Could not encode the stamp." when the image cannot be encoded.
QCoro::Task<std::pair<QString, double>> renderTextStamp(QString text, QString file);

} // namespace orvel
