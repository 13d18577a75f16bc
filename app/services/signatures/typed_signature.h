#pragma once
// Typed signatures: a name laid out in one of three built-in handwriting
// hands, drawn as single-line pen strokes from a stroke font. Each hand's
// glyph table (signature_hand_glyphs.h) is parsed the first time the hand is
// laid out and kept for the process; laying out is pure and cheap enough to
// run for all three hands on every keystroke. Units are the font's: x to the
// right, y downwards, the baseline at y = 22.
#include "models/ink_stroke.h"

#include <QCoroTask>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>

#include <array>
#include <optional>

namespace orvel {

enum class SignatureHand { script, formal, italic };

// Every hand, in the order above.
const QList<SignatureHand>& signatureHands();
QString toString(SignatureHand hand);
std::optional<SignatureHand> signatureHandFromString(const QString& name);
// The stroke width, also the margin around a laid-out text.
double signatureHandPenWidth(SignatureHand hand);
// The 94 glyph texts from "!" to "~".
const std::array<const char*, 94>& signatureHandGlyphs(SignatureHand hand);

struct HandGlyph {
    double advance = 0;
    QList<QList<QPointF>> strokes;
};
// The parsed glyph of a character from "!" to "~"; parses the hand's table
// once per process.
const HandGlyph& signatureHandGlyph(SignatureHand hand, char32_t character);
// How many times a table has been parsed in this process (once per hand at most).
int signatureHandParses();

// The character an accented Latin letter is drawn as ("ë" as "e", "Ł" as
// "L"); every other character as itself.
char32_t foldSignatureCharacter(char32_t character);

struct TypedSignatureLayout {
    // Shifted so that the drawing starts one pen width from the left and top.
    QList<QList<QPointF>> strokes;
    // The drawing with a margin of one pen width on every side.
    double width = 0;
    double height = 0;
    double penWidth = 0;

    bool isEmpty() const { return strokes.isEmpty(); }
    // The strokes as canvas fractions, for painting into any rectangle of the
    // layout's aspect ratio with the hand's pen width.
    QList<InkStroke> inkStrokes(quint32 color) const;
};

// The text trimmed, inner white space runs as one space (12 units each),
// accented letters folded; characters outside "!" to "~" are skipped and do
// not move the pen. Empty when nothing is drawable.
TypedSignatureLayout layoutTypedSignature(const QString& text, SignatureHand hand);

// The upper-cased first code point of each of the first three words.
QString initialsOf(const QString& name);

// The pixel size a layout is rendered at: up to 10 pixels per glyph unit and
// at most 3000 pixels wide.
QSize typedSignaturePixelSize(const TypedSignatureLayout& layout);

// The layout painted in color as a transparent PNG into file, in a worker
// thread. Fails with AppException(signatureEmpty) for an empty layout, and as
// exportStrokesPng does when the image cannot be encoded or written.
QCoro::Task<QString> renderTypedSignaturePng(TypedSignatureLayout layout, quint32 color, QString file);

} // namespace orvel
