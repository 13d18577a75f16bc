/*
 * Turns typed text into pen strokes and those into a PNG. Text is cleaned and folded towards plain
 * ASCII, each character's glyph is placed at a moving pen position, and the whole is shifted into
 * a box with a margin. That layout then yields two matching results: strokes as canvas fractions,
 * and the pixel size to paint them at. Glyphs come from text tables that are parsed once per hand
 * and afterwards only read. Layout runs on the caller's thread; only the painting goes to a
 * worker, with its own copies.
 */
#include "services/signatures/typed_signature.h"

#include "core/app_exception.h"
#include "core/enum_names.h"
#include "core/programming_error.h"
#include "services/image/ink_painting.h"
#include "services/signatures/signature_hand_glyphs.h"

#include <QCoroFuture>
#include <QHash>
#include <QRegularExpression>
#include <QStringView>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace orvel {

namespace {

// Both conversions below read this one table, so a hand's name and value always map back to each
// other.
constexpr EnumNames<SignatureHand, 3> handNames({{
    {SignatureHand::script, "script"},
    {SignatureHand::formal, "formal"},
    {SignatureHand::italic, "italic"},
}});

// The tables start at "!", so a space has no glyph to take an advance from; this one serves all
// hands.
constexpr double spaceAdvance = 12;

// Atomic because two hands have separate once flags and may be parsed on different threads at the
// same time.
std::atomic<int> parses{0};

// A malformed number throws instead of passing as 0, which would quietly distort a glyph; what
// only names the field in the message.
double parseNumber(QStringView text, const char* what)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok) {
        throw ProgrammingError(QStringLiteral("signature glyph table: bad ") + QString::fromLatin1(what) + QStringLiteral(" \"") +
                               text.toString() + QLatin1Char('"'));
    }
    return value;
}

// Reads "advance|x,y x,y;x,y": "10|0,0 5,5;2,3" gives advance 10, a stroke of two points and a
// stroke of one. Nothing after the bar gives a glyph that moves the pen but draws nothing.
HandGlyph parseGlyph(const char* encoded)
{
    const QString text = QString::fromLatin1(encoded);
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    // Covers both a missing bar (-1) and an empty advance before it (0).
    if (bar <= 0) {
        throw ProgrammingError(QStringLiteral("signature glyph table: no advance in \"") + text + QLatin1Char('"'));
    }
    HandGlyph glyph;
    glyph.advance = parseNumber(QStringView(text).left(bar), "advance");
    for (QStringView stroke : QStringView(text).mid(bar + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QList<QPointF> points;
        for (QStringView point : stroke.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const qsizetype comma = point.indexOf(QLatin1Char(','));
            if (comma <= 0) {
                throw ProgrammingError(QStringLiteral("signature glyph table: bad point \"") + point.toString() + QLatin1Char('"'));
            }
            points.append(QPointF(parseNumber(point.left(comma), "x"), parseNumber(point.mid(comma + 1), "y")));
        }
        // Layout relies on this: a stroke in the list has at least one point, so its bounds are
        // finite.
        if (!points.isEmpty()) {
            glyph.strokes.append(points);
        }
    }
    return glyph;
}

// The enum value is the index, so a new hand needs both arrays enlarged. If a glyph throws, the
// once flag stays unset, the parse is not counted and the next call tries again. The returned
// reference stays valid for the process.
const std::array<HandGlyph, 94>& parsedGlyphs(SignatureHand hand)
{
    static std::array<std::array<HandGlyph, 94>, 3> parsed;
    static std::array<std::once_flag, 3> once;
    const auto index = static_cast<std::size_t>(hand);
    std::call_once(once.at(index), [hand, index] {
        const auto& table = signatureHandGlyphs(hand);
        for (std::size_t i = 0; i < table.size(); ++i) {
            parsed.at(index).at(i) = parseGlyph(table.at(i));
        }
        ++parses;
    });
    return parsed.at(index);
}

// Base letter first, then the characters drawn as it, in lookup order.
const QHash<char32_t, char32_t>& foldTable()
{
    static const QHash<char32_t, char32_t> table = [] {
        const char16_t* groups[][2] = {
            {u"a", u"àáâãäåāăą"}, {u"A", u"ÀÁÂÃÄÅĀĂĄ"}, {u"c", u"çćčĉċ"},     {u"C", u"ÇĆČĈĊ"},    {u"d", u"ďđ"},
            {u"D", u"ĎĐ"},        {u"e", u"èéêëēĕėęě"}, {u"E", u"ÈÉÊËĒĔĖĘĚ"}, {u"g", u"ğĝġģ"},     {u"G", u"ĞĜĠĢ"},
            {u"i", u"ìíîïīĭįı"},  {u"I", u"ÌÍÎÏĪĬĮİ"},  {u"l", u"ĺļľł"},       {u"L", u"ĹĻĽŁ"},     {u"n", u"ñńņňŉ"},
            {u"N", u"ÑŃŅŇ"},      {u"o", u"òóôõöøōŏő"}, {u"O", u"ÒÓÔÕÖØŌŎŐ"}, {u"r", u"ŕŗř"},      {u"R", u"ŔŖŘ"},
            {u"s", u"śŝşšș"},     {u"S", u"ŚŜŞŠȘ"},     {u"t", u"ţťț"},        {u"T", u"ŢŤȚ"},      {u"u", u"ùúûüūŭůűų"},
            {u"U", u"ÙÚÛÜŪŬŮŰŲ"}, {u"y", u"ýÿŷ"},       {u"Y", u"ÝŶŸ"},        {u"z", u"źżž"},      {u"Z", u"ŹŻŽ"},
        };
        QHash<char32_t, char32_t> folded;
        for (const auto& group : groups) {
            // Walks single UTF-16 units, so each listed letter must be one precomposed unit; a
            // separate combining mark would become a key of its own.
            for (const char16_t* c = group[1]; *c; ++c) {
                if (!folded.contains(*c)) {
                    folded.insert(*c, group[0][0]);
                }
            }
        }
        return folded;
    }();
    return table;
}

} // namespace

const QList<SignatureHand>& signatureHands()
{
    static const QList<SignatureHand> hands = {SignatureHand::script, SignatureHand::formal, SignatureHand::italic};
    return hands;
}

QString toString(SignatureHand hand)
{
    return handNames.toString(hand);
}

std::optional<SignatureHand> signatureHandFromString(const QString& name)
{
    return handNames.fromString(name);
}

double signatureHandPenWidth(SignatureHand hand)
{
    switch (hand) {
    case SignatureHand::script: return 1.7;
    case SignatureHand::formal: return 1.5;
    case SignatureHand::italic: return 1.8;
    }
    // Reached only by a value outside the enum, which gets the script width.
    return 1.7;
}

const std::array<const char*, 94>& signatureHandGlyphs(SignatureHand hand)
{
    switch (hand) {
    case SignatureHand::script: return scriptHandGlyphs;
    case SignatureHand::formal: return formalHandGlyphs;
    case SignatureHand::italic: return italicHandGlyphs;
    }
    return scriptHandGlyphs;
}

// Does not fold: "ë" throws here, so fold the character first. A space throws too.
const HandGlyph& signatureHandGlyph(SignatureHand hand, char32_t character)
{
    if (character < 33 || character > 126) {
        throw ProgrammingError(QStringLiteral("no signature glyph for U+") + QString::number(quint32(character), 16));
    }
    return parsedGlyphs(hand).at(character - 33);
}

int signatureHandParses()
{
    return parses.load();
}

char32_t foldSignatureCharacter(char32_t character)
{
    return foldTable().value(character, character);
}

QList<InkStroke> TypedSignatureLayout::inkStrokes(quint32 color) const
{
    QList<InkStroke> ink;
    // A layout filled in by hand may have strokes but sizes of 0, which the divisions below cannot
    // take.
    if (isEmpty() || width <= 0 || height <= 0) {
        return ink;
    }
    ink.reserve(strokes.size());
    for (const QList<QPointF>& stroke : strokes) {
        InkStroke line;
        line.color = color;
        // The pen is a fraction of the width alone, while points use width and height: in a 200 by
        // 50 layout a pen of 1.7 becomes 0.0085 and the point (100, 25) becomes (0.5, 0.5).
        line.width = penWidth / width;
        line.highlighter = false;
        line.points.reserve(stroke.size());
        for (const QPointF& point : stroke) {
            line.points.append(QPointF(point.x() / width, point.y() / height));
        }
        ink.append(line);
    }
    return ink;
}

TypedSignatureLayout layoutTypedSignature(const QString& text, SignatureHand hand)
{
    static const QRegularExpression whiteRuns(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString clean = text.trimmed().replace(whiteRuns, QStringLiteral(" "));
    const auto& glyphs = parsedGlyphs(hand);
    TypedSignatureLayout layout;
    double pen = 0;
    // Whole code points, so a character outside the 16-bit range is skipped once, not as two
    // halves.
    for (const char32_t raw : clean.toUcs4()) {
        const char32_t c = foldSignatureCharacter(raw);
        // Must come before the range check, which would drop the space (32) without moving the
        // pen.
        if (c == U' ') {
            pen += spaceAdvance;
            continue;
        }
        if (c < 33 || c > 126) {
            continue;
        }
        const HandGlyph& glyph = glyphs.at(c - 33);
        for (const QList<QPointF>& stroke : glyph.strokes) {
            QList<QPointF> moved;
            moved.reserve(stroke.size());
            for (const QPointF& point : stroke) {
                moved.append(QPointF(point.x() + pen, point.y()));
            }
            layout.strokes.append(moved);
        }
        pen += glyph.advance;
    }
    // Also keeps the infinities below from ending up in the size.
    if (layout.strokes.isEmpty()) {
        return {};
    }
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (const QList<QPointF>& stroke : layout.strokes) {
        for (const QPointF& point : stroke) {
            minX = std::min(minX, point.x());
            minY = std::min(minY, point.y());
            maxX = std::max(maxX, point.x());
            maxY = std::max(maxY, point.y());
        }
    }
    const double penWidth = signatureHandPenWidth(hand);
    // With a pen of 1.5 and x from 3 to 43, the shift is -1.5: the drawing runs from 1.5 to 41.5
    // in a width of 43.
    const QPointF shift(penWidth - minX, penWidth - minY);
    for (QList<QPointF>& stroke : layout.strokes) {
        for (QPointF& point : stroke) {
            point += shift;
        }
    }
    // The margins keep both sizes above 0 even for a single dot or a straight line, so later
    // divisions by them hold.
    layout.width = maxX - minX + 2 * penWidth;
    layout.height = maxY - minY + 2 * penWidth;
    layout.penWidth = penWidth;
    return layout;
}

// "anna maria lee smith" gives "AML". Accents stay, since layout folds them later.
QString initialsOf(const QString& name)
{
    static const QRegularExpression whiteRuns(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString initials;
    // Counts words, not the length of the result: upper-casing can lengthen a letter ("ß" becomes
    // "SS"), and one code point may take two UTF-16 units.
    int count = 0;
    for (const QString& part : name.trimmed().split(whiteRuns, Qt::SkipEmptyParts)) {
        if (count == 3) {
            break;
        }
        const QList<uint> points = part.toUcs4();
        if (points.isEmpty()) {
            continue;
        }
        const char32_t first = points.first();
        initials += QString::fromUcs4(&first, 1).toUpper();
        ++count;
    }
    return initials;
}

namespace {

// Takes everything by value because it runs in the worker thread.
QString paintTypedSignature(QList<InkStroke> strokes, QSize size, QString file)
{
    return exportStrokesPng(strokes, QSizeF(size), file);
}

} // namespace

QSize typedSignaturePixelSize(const TypedSignatureLayout& layout)
{
    if (layout.isEmpty()) {
        return {};
    }
    // A width of 200 would allow 15 pixels per unit and is capped at 10, giving 2000 pixels; a
    // width of 600 gets 5, giving 3000. Height uses the same scale, which keeps the aspect ratio.
    const double scale = std::min(3000.0 / layout.width, 10.0);
    return {int(std::ceil(layout.width * scale)), int(std::ceil(layout.height * scale))};
}

// The parameters are copies, so they outlive the suspension whatever the caller does with its own.
// An exception reaches the caller when it awaits the task.
QCoro::Task<QString> renderTypedSignaturePng(TypedSignatureLayout layout, quint32 color, QString file)
{
    if (layout.isEmpty()) {
        throw AppException(AppErrorCode::signatureEmpty);
    }
    const QList<InkStroke> strokes = layout.inkStrokes(color);
    const QSize size = typedSignaturePixelSize(layout);
    QFuture<QString> painting = QtConcurrent::run(paintTypedSignature, strokes, size, file);
    // Suspends instead of blocking, so the calling thread's event loop keeps running while the
    // image is painted.
    const QString written = co_await painting;
    co_return written;
}

} // namespace orvel
