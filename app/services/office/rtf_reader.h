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

// Where one paragraph came from: the source of each UTF-16 unit of its plain
// text, the token that ended it and the paragraph properties in force there.
struct RtfParagraphSource {
    QString text;               // the plain text the sources were recorded for
    QList<RtfCharSource> chars; // one per unit of text
    qsizetype endStart = -1;    // the \par, \cell or other token that ended it;
    qsizetype endEnd = -1;      // -1 when a picture or the end of the document did
    bool endsWithPar = false;
    // The \par tokens of the empty paragraphs right after it, which the
    // reader folds into this one when it is empty.
    QList<std::pair<qsizetype, qsizetype>> foldedEnds;
    qsizetype pardAt = -1;     // the \pard in force at its end, -1 for none
    qsizetype alignStart = -1; // the alignment word in force at its end (its
    qsizetype alignEnd = -1;   // backslash and letters), -1 for none
    int font = -1;             // the \f of its last character, -1 for none
};

// parseRtf, and the source of each paragraph in the order the document holds
// them (the cells of a table row by row): what an editor needs to patch
// changes into the bytes as they stand.
FlowDocument parseRtf(const QByteArray& bytes, QList<RtfParagraphSource>* sources);

} // namespace orvel
