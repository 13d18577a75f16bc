#pragma once
// Rich Text Format into a FlowDocument: one forward pass over the bytes with a
// stack of group states. Keeps paragraphs, bold, italic, underline, size,
// centring, right-to-left paragraphs, simple tables and PNG/JPEG pictures;
// decodes text through the Windows code pages 1250-1253, 1255 and 1256. Hostile
// input is bounded by the 24 MiB input cap, the 20,000-block limit and the
// picture limits; unbalanced braces and unknown words are absorbed.
#include "services/office/flow_document.h"

#include <QByteArray>

namespace orvel {

namespace rtfLimits {
inline constexpr qsizetype inputBytes = 25165824; // 24 MiB
inline constexpr int blocks = 20000;
inline constexpr int pictures = 60;
inline constexpr qint64 pictureBytes = 12582912;
inline constexpr qint64 allPictureBytes = 41943040;
} // namespace rtfLimits

// corrupt when the input does not begin with "{\rtf" after at most 64 bytes
// of spaces and line breaks.
FlowDocument parseRtf(const QByteArray& bytes);

// The bytes one character of the text came from: a plain character, a hex
// escape, a \uN with its fallback characters or a control word such as \tab,
// with its delimiter; and the fallback count in force there.
struct RtfCharSource {
    qsizetype start = 0;
    qsizetype end = 0;
    int fallback = 1;
};

// parseRtf, and for each paragraph with text, in reading order (the cells of
// a table row by row), the source of each UTF-16 unit of its plain text: what
// an editor needs to patch a paragraph's text into the bytes as they stand.
FlowDocument parseRtf(const QByteArray& bytes, QList<QList<RtfCharSource>>* sources);

} // namespace orvel
