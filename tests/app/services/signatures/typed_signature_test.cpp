#include "services/signatures/typed_signature.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvel;

namespace {

QString encode(const HandGlyph& glyph)
{
    QStringList strokes;
    for (const auto& stroke : glyph.strokes) {
        QStringList points;
        for (const QPointF& p : stroke) {
            points << QString::number(p.x()) + QLatin1Char(',') + QString::number(p.y());
        }
        strokes << points.join(QLatin1Char(' '));
    }
    return QString::number(glyph.advance) + QLatin1Char('|') + strokes.join(QLatin1Char(';'));
}

TEST(TypedSignature, TablesHoldTheTellingEntries)
{
    const struct {
        SignatureHand hand;
        char32_t c;
        const char* text;
    } cases[] = {
        {SignatureHand::script, U'a',
         "16|9,16 8,14 6,13 4,13 2,14 1,15 0,17 0,19 1,21 3,22 5,22 7,21 8,19 10,13 9,18 9,21 10,22 11,22 13,21 14,20 "
         "16,17"},
        {SignatureHand::script, U'i', "7|3,8 3,9 4,9 4,8 3,8;0,17 2,13 0,19 0,21 1,22 2,22 4,21 5,20 7,17"},
        {SignatureHand::formal, U'i', "8|5,7 4,8 5,9 6,8 5,7;3,13 1,19 1,21 3,22 5,21 6,20 8,17;4,13 2,19 2,21 3,22"},
        {SignatureHand::italic, U'i',
         "13|9,1 8,2 9,3 10,2 9,1;1,12 2,10 4,8 7,8 8,9 8,12 6,18 6,21 7,22;6,8 7,9 7,12 5,18 5,21 6,22 9,22 11,20 "
         "12,18"},
        {SignatureHand::script, U'/', "22|24,-3 -2,29"},
        {SignatureHand::formal, U'/', "22|24,-3 -2,29"},
        {SignatureHand::italic, U'/', "22|20,-3 2,29"},
        {SignatureHand::script, U'+', "26|13,4 13,22;4,13 22,13"},
        {SignatureHand::formal, U'+', "26|13,4 13,22;4,13 22,13"},
        {SignatureHand::italic, U'+', "26|13,4 13,22;4,13 22,13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.hand).toStdString() + " " + char(c.c));
        EXPECT_EQ(encode(signatureHandGlyph(c.hand, c.c)), QString::fromLatin1(c.text));
        EXPECT_EQ(QString::fromLatin1(signatureHandGlyphs(c.hand).at(c.c - 33)), QString::fromLatin1(c.text));
    }
}

TEST(TypedSignature, TablesKeepTheirHandsMetrics)
{
    const struct {
        SignatureHand hand;
        int minAdvance, maxAdvance, lowest, maxStrokes;
    } hands[] = {
        {SignatureHand::script, 7, 33, 34, 6},
        {SignatureHand::formal, 8, 28, 34, 6},
        {SignatureHand::italic, 8, 33, 29, 10},
    };
    for (const auto& h : hands) {
        SCOPED_TRACE(toString(h.hand).toStdString());
        double minAdvance = 1e9, maxAdvance = -1e9, lowest = -1e9, capitalsTop = 1e9, minX = 1e9;
        qsizetype maxStrokes = 0;
        for (char32_t c = 33; c <= 126; ++c) {
            const HandGlyph& glyph = signatureHandGlyph(h.hand, c);
            ASSERT_FALSE(glyph.strokes.isEmpty());
            minAdvance = std::min(minAdvance, glyph.advance);
            maxAdvance = std::max(maxAdvance, glyph.advance);
            maxStrokes = std::max(maxStrokes, glyph.strokes.size());
            for (const auto& stroke : glyph.strokes) {
                for (const QPointF& p : stroke) {
                    lowest = std::max(lowest, p.y());
                    minX = std::min(minX, p.x());
                    if (c >= U'A' && c <= U'Z') {
                        capitalsTop = std::min(capitalsTop, p.y());
                    }
                }
            }
        }
        EXPECT_EQ(minAdvance, h.minAdvance);
        EXPECT_EQ(maxAdvance, h.maxAdvance);
        EXPECT_EQ(lowest, h.lowest);
        EXPECT_EQ(maxStrokes, h.maxStrokes);
        EXPECT_EQ(capitalsTop, 1);
        EXPECT_GE(minX, -8);
    }
    // The joined hands' lower-case letters reach their advance with the exit
    // stroke, where the next letter's entry begins: "a" then "i" join.
    for (SignatureHand hand : {SignatureHand::script, SignatureHand::formal}) {
        const HandGlyph& a = signatureHandGlyph(hand, U'a');
        double right = -1e9;
        for (const auto& stroke : a.strokes) {
            right = std::max(right, stroke.last().x());
        }
        EXPECT_EQ(right, a.advance);
    }
    const HandGlyph& a = signatureHandGlyph(SignatureHand::script, U'a');
    const HandGlyph& i = signatureHandGlyph(SignatureHand::script, U'i');
    EXPECT_EQ(a.strokes.last().last(), i.strokes.last().first() + QPointF(a.advance, 0));
}

// The ink box of each glyph of an ASCII text in its layout, in order: the
// layout appends the strokes of one glyph after another.
QList<QRectF> glyphBoxes(const QString& text, SignatureHand hand)
{
    const TypedSignatureLayout layout = layoutTypedSignature(text, hand);
    QList<QRectF> boxes;
    qsizetype next = 0;
    for (const QChar c : text) {
        if (c.isSpace()) {
            continue;
        }
        double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
        const qsizetype count = signatureHandGlyph(hand, c.unicode()).strokes.size();
        for (qsizetype k = next; k < next + count && k < layout.strokes.size(); ++k) {
            for (const QPointF& p : layout.strokes[k]) {
                left = std::min(left, p.x());
                top = std::min(top, p.y());
                right = std::max(right, p.x());
                bottom = std::max(bottom, p.y());
            }
        }
        next += count;
        boxes.append(QRectF(QPointF(left, top), QPointF(right, bottom)));
    }
    EXPECT_EQ(next, layout.strokes.size());
    return boxes;
}

TEST(TypedSignature, NeighbouringLettersDoNotCoverEachOther)
{
    // A hand's letters reach at most 3 units past their advance (the
    // flourish of a capital W, a joined letter's exit stroke); neighbours at
    // the same height overlap by no more than that.
    for (const QString& name :
         {QStringLiteral("Maria"), QStringLiteral("Mimi Moreau"), QStringLiteral("William Hammond"),
          QStringLiteral("Anna Kowalski"), QStringLiteral("Jane Doe")}) {
        for (SignatureHand hand : signatureHands()) {
            SCOPED_TRACE(name.toStdString() + " " + toString(hand).toStdString());
            const QList<QRectF> boxes = glyphBoxes(name, hand);
            for (qsizetype k = 1; k < boxes.size(); ++k) {
                const QRectF& left = boxes[k - 1];
                const QRectF& right = boxes[k];
                if (std::min(left.bottom(), right.bottom()) > std::max(left.top(), right.top())) {
                    EXPECT_LE(left.right() - right.left(), 3) << "letters " << k << " and " << k + 1;
                }
            }
        }
    }
}

TEST(TypedSignature, ParsesEachTableOnceWhateverIsLaidOut)
{
    for (int round = 0; round < 3; ++round) {
        for (SignatureHand hand : signatureHands()) {
            layoutTypedSignature(QStringLiteral("Ada Lovelace"), hand);
        }
    }
    EXPECT_EQ(signatureHandParses(), 3);
}

TEST(TypedSignature, SpacesAreTrimmedAndCollapsed)
{
    for (SignatureHand hand : signatureHands()) {
        const TypedSignatureLayout plain = layoutTypedSignature(QStringLiteral("Jane Doe"), hand);
        const TypedSignatureLayout spaced = layoutTypedSignature(QStringLiteral("  Jane \t  Doe   "), hand);
        EXPECT_EQ(spaced.strokes, plain.strokes);
        EXPECT_EQ(spaced.width, plain.width);
        EXPECT_EQ(spaced.height, plain.height);
    }
}

TEST(TypedSignature, ASingleCharacterIsItsInkWidthPlusTwoPenWidths)
{
    const TypedSignatureLayout plus = layoutTypedSignature(QStringLiteral("+"), SignatureHand::script);
    // Ink from x 4 to 22 and y 4 to 22, whatever the advance.
    EXPECT_DOUBLE_EQ(plus.width, 18 + 2 * 1.7);
    EXPECT_DOUBLE_EQ(plus.height, 18 + 2 * 1.7);
    EXPECT_DOUBLE_EQ(plus.penWidth, 1.7);
    EXPECT_EQ(plus.strokes.first().first(), QPointF(9 + 1.7, 1.7));
}

TEST(TypedSignature, SpacesAdvanceTwelveAndSkippedCharactersNothing)
{
    const TypedSignatureLayout one = layoutTypedSignature(QStringLiteral("+ +"), SignatureHand::formal);
    const TypedSignatureLayout skipped = layoutTypedSignature(QStringLiteral("+中 😀+"), SignatureHand::formal);
    // The second cross starts 26 (advance) + 12 (space) units after the first.
    EXPECT_DOUBLE_EQ(one.width, 18 + 38 + 2 * 1.5);
    EXPECT_EQ(skipped.strokes, one.strokes);
    EXPECT_DOUBLE_EQ(skipped.width, one.width);
}

TEST(TypedSignature, AccentedLettersDrawTheirBaseLetter)
{
    const struct {
        const char16_t* accented;
        const char* plain;
    } cases[] = {{u"Zoë Łukasz", "Zoe Lukasz"}, {u"Ştefan Dvořák", "Stefan Dvorak"}, {u"İçim", "Icim"}};
    for (const auto& c : cases) {
        for (SignatureHand hand : signatureHands()) {
            EXPECT_EQ(layoutTypedSignature(QString::fromUtf16(c.accented), hand).strokes,
                      layoutTypedSignature(QString::fromLatin1(c.plain), hand).strokes);
        }
    }
    EXPECT_EQ(foldSignatureCharacter(U'ë'), U'e');
    EXPECT_EQ(foldSignatureCharacter(U'Ł'), U'L');
    EXPECT_EQ(foldSignatureCharacter(U'ß'), U'ß');
}

TEST(TypedSignature, NothingDrawableGivesTheEmptyLayout)
{
    for (const QString& text : {QString(), QStringLiteral("   "), QStringLiteral("中文"), QStringLiteral("😀 😀")}) {
        const TypedSignatureLayout layout = layoutTypedSignature(text, SignatureHand::italic);
        EXPECT_TRUE(layout.isEmpty());
        EXPECT_EQ(layout.width, 0);
        EXPECT_EQ(layout.height, 0);
        EXPECT_EQ(layout.penWidth, 0);
        EXPECT_TRUE(layout.inkStrokes(0xFF111111).isEmpty());
    }
}

TEST(TypedSignature, InkStrokesAreFractionsWithThePenWidthOfTheLayout)
{
    const TypedSignatureLayout layout = layoutTypedSignature(QStringLiteral("Ada"), SignatureHand::script);
    const QList<InkStroke> ink = layout.inkStrokes(0xFF1D3FBF);
    ASSERT_EQ(ink.size(), layout.strokes.size());
    for (qsizetype i = 0; i < ink.size(); ++i) {
        EXPECT_EQ(ink[i].color, 0xFF1D3FBFu);
        EXPECT_FALSE(ink[i].highlighter);
        EXPECT_DOUBLE_EQ(ink[i].width, 1.7 / layout.width);
        for (qsizetype j = 0; j < ink[i].points.size(); ++j) {
            EXPECT_DOUBLE_EQ(ink[i].points[j].x(), layout.strokes[i][j].x() / layout.width);
            EXPECT_DOUBLE_EQ(ink[i].points[j].y(), layout.strokes[i][j].y() / layout.height);
            EXPECT_GT(ink[i].points[j].x(), 0);
            EXPECT_LT(ink[i].points[j].y(), 1);
        }
    }
}

TEST(TypedSignature, InitialsAreTheFirstLettersOfUpToThreeWords)
{
    const struct {
        const char16_t* name;
        const char16_t* initials;
    } cases[] = {
        {u"ada lovelace", u"AL"},
        {u"  Mary  Ann \t Evans  Cross ", u"MAE"},
        {u"", u""},
        {u"   ", u""},
        {u"élodie", u"É"},
        {u"𝒜da byron", u"𝒜B"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(initialsOf(name), QString::fromUtf16(c.initials)) << name.toStdString();
    }
}

} // namespace
