/*
 * Translates between the engine's wire maps and the application's PDF types. The small readers at
 * the top fetch one key and check its kind; the decoders build whole results from them, and the
 * encoders append fields to a map the caller supplies. Optional readers treat an absent key and a
 * null alike, while required ones throw WireFormatError for both. Numbers are range-checked before
 * they are narrowed to a smaller type. Some decoders read a field and drop its value: the read
 * still rejects a wrong kind and, for a required field, its absence.
 */
#include "bridge/protocol/value_codec.h"

#include "bridge/protocol/wire_codec.h"

#include <cmath>
#include <limits>

namespace sheaf {

namespace wire {

namespace {
// Folds an absent key and an explicit null into one null pointer, so the readers below have a
// single case for "no value".
const WireValue* present(const WireMap& map, const QString& key)
{
    const WireValue* v = map.find(key);
    return (v && !v->isNull()) ? v : nullptr;
}

// Being noreturn, it can stand as the last statement of a reader that returns a value.
[[noreturn]] void wrongKind(const QString& key, const WireValue& value, const char* expected)
{
    throw WireFormatError(QStringLiteral("malformed response: \"%1\" is %2, expected %3")
                              .arg(key, value.kindName(), QString::fromLatin1(expected)));
}

[[noreturn]] void missing(const QString& key)
{
    throw WireFormatError(QStringLiteral("malformed response: \"%1\" is missing").arg(key));
}
} // namespace

std::optional<qint64> optionalInt(const WireMap& map, const QString& key)
{
    const WireValue* v = present(map, key);
    if (!v) {
        return std::nullopt;
    }
    // Only the integer kind passes. A double is refused even when it is whole, so 3.0 throws here;
    // fields that may arrive as either kind go through optionalNumber.
    if (auto i = v->get<qint64>()) {
        return *i;
    }
    wrongKind(key, *v, "an integer");
}

qint64 requiredInt(const WireMap& map, const QString& key)
{
    // A wrong kind has already thrown inside optionalInt, so an empty result can only mean absent
    // or null.
    auto v = optionalInt(map, key);
    if (!v) {
        missing(key);
    }
    return *v;
}

std::optional<double> optionalNumber(const WireMap& map, const QString& key)
{
    const WireValue* v = present(map, key);
    if (!v) {
        return std::nullopt;
    }
    // Whole numbers may arrive as integers, so both kinds are accepted and an integer 612 reads as
    // 612.0. Integers beyond 2^53 can lose their lowest digits in the conversion.
    if (auto i = v->get<qint64>()) {
        return double(*i);
    }
    if (auto d = v->get<double>()) {
        return *d;
    }
    wrongKind(key, *v, "a number");
}

double requiredNumber(const WireMap& map, const QString& key)
{
    auto v = optionalNumber(map, key);
    if (!v) {
        missing(key);
    }
    return *v;
}

std::optional<bool> optionalBool(const WireMap& map, const QString& key)
{
    const WireValue* v = present(map, key);
    if (!v) {
        return std::nullopt;
    }
    if (auto b = v->get<bool>()) {
        return *b;
    }
    wrongKind(key, *v, "a boolean");
}

std::optional<QString> optionalString(const WireMap& map, const QString& key)
{
    const WireValue* v = present(map, key);
    if (!v) {
        return std::nullopt;
    }
    if (auto s = v->get<QString>()) {
        return *s;
    }
    wrongKind(key, *v, "a text");
}

std::optional<QStringList> optionalStringList(const WireMap& map, const QString& key)
{
    const WireValue* v = present(map, key);
    if (!v) {
        return std::nullopt;
    }
    if (auto s = v->get<QStringList>()) {
        return *s;
    }
    // An empty list may arrive with the integer-list tag.
    if (auto ints = v->get<WireIntList>(); ints && ints->isEmpty()) {
        return QStringList();
    }
    wrongKind(key, *v, "a list of texts");
}

WireMapList mapList(const WireMap& map, const QString& key)
{
    const WireValue* v = present(map, key);
    if (!v) {
        return {};
    }
    if (auto list = v->get<WireMapList>()) {
        return *list;
    }
    // As with lists of texts, an empty integer list counts as an empty list of maps; one with
    // elements is still an error.
    if (auto ints = v->get<WireIntList>(); ints && ints->isEmpty()) {
        return {};
    }
    wrongKind(key, *v, "a list of maps");
}

// More lenient than the other readers: a value of another kind yields an empty array, just as a
// missing one does, and nothing is thrown. Callers cannot tell these cases from data that is
// really empty.
QByteArray bytes(const WireMap& map, const QString& key)
{
    const WireValue* v = present(map, key);
    if (v) {
        if (auto b = v->get<QByteArray>()) {
            return *b;
        }
    }
    return {};
}

// A missing name becomes an empty text, which leaves it to the enum lookup that receives it to
// decide what that means.
QString enumText(const WireMap& map, const QString& key)
{
    return optionalString(map, key).value_or(QString());
}

} // namespace wire

namespace {

// Narrows an integer without wrapping: 3000000000 does not fit a 32-bit int and throws, naming the
// key, instead of turning negative.
int toInt(qint64 v, const QString& key)
{
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        throw WireFormatError(QStringLiteral("malformed response: \"%1\" out of range").arg(key));
    }
    return int(v);
}

int truncatedInt(double v, const QString& key)
{
    // The check must come before the cast, because converting NaN, an infinity or an out-of-range
    // double to int is undefined behaviour. It tests the value before truncation, so with a 32-bit
    // int 2147483647.5 is refused although its whole part would fit.
    if (!std::isfinite(v) || v < double(std::numeric_limits<int>::min()) ||
        v > double(std::numeric_limits<int>::max())) {
        throw WireFormatError(QStringLiteral("malformed response: \"%1\" out of range").arg(key));
    }
    // Drops the fraction towards zero: 2.7 becomes 2 and -2.7 becomes -2.
    return int(std::trunc(v));
}

qint64 truncatedInt64(double v, const QString& key)
{
    // The limit lies just below 2^53 (about 9.007e15), the range in which doubles represent each
    // whole number exactly. An integer accepted here has therefore not been rounded to a neighbour
    // by its trip through a double.
    if (!std::isfinite(v) || std::fabs(v) > 9.0e15) {
        throw WireFormatError(QStringLiteral("malformed response: \"%1\" out of range").arg(key));
    }
    return qint64(std::trunc(v));
}

// All four numbers are required. Braces evaluate from left to right, so when several are missing
// the error names the first in the order x, y, width, height.
PdfRect rectFrom(const WireMap& map)
{
    return PdfRect{wire::requiredNumber(map, QStringLiteral("x")), wire::requiredNumber(map, QStringLiteral("y")),
        wire::requiredNumber(map, QStringLiteral("width")), wire::requiredNumber(map, QStringLiteral("height"))};
}

const QString kWidth = QStringLiteral("width");
const QString kHeight = QStringLiteral("height");

} // namespace

// --- Writers --------------------------------------------------------------------

void encodeRectArgs(WireMap& fields, const PdfRect& rect)
{
    fields.append(QStringLiteral("x"), rect.x);
    fields.append(QStringLiteral("y"), rect.y);
    fields.append(QStringLiteral("width"), rect.width);
    fields.append(QStringLiteral("height"), rect.height);
}

// Flattens the rectangles into one list, four numbers apiece, so region n starts at index 4n. Two
// regions give 8 numbers, with the width of the second at index 6. The order within a group must
// stay x, y, width, height, since no keys travel with the numbers.
WireDoubleList encodeRegions(const QList<PdfRect>& regions)
{
    WireDoubleList out;
    out.reserve(regions.size() * 4);
    for (const auto& r : regions) {
        out << r.x << r.y << r.width << r.height;
    }
    return out;
}

void encodeImagePolicy(WireMap& fields, const PdfImagePolicy& p)
{
    fields.append(QStringLiteral("colorPpi"), p.colorPpi);
    fields.append(QStringLiteral("grayPpi"), p.grayPpi);
    fields.append(QStringLiteral("monoPpi"), p.monoPpi);
    fields.append(QStringLiteral("downsampleThreshold"), p.downsampleThreshold);
    fields.append(QStringLiteral("jpegQuality"), p.jpegQuality);
    fields.append(QStringLiteral("allowLossy"), p.allowLossy);
    fields.append(QStringLiteral("convertCmykToRgb"), p.convertCmykToRgb);
    fields.append(QStringLiteral("minPixels"), p.minPixels);
    fields.append(QStringLiteral("minSavings"), p.minSavings);
    // The one enum in the policy travels as its wire name, not as a number.
    fields.append(QStringLiteral("chroma"), wireName(p.chroma));
    fields.append(QStringLiteral("recompressJpeg"), p.recompressJpeg);
}

// Writes posType first and then just the fields of that kind: 1 comes with a corner and its
// margins, 2 with columns and rows.
void encodePosition(WireMap& fields, const PdfWatermarkPosition& position)
{
    if (auto corner = std::get_if<PdfWatermarkCorner>(&position)) {
        fields.append(QStringLiteral("posType"), 1);
        // The enumerator's number goes on the wire, so reordering the corner enum would change
        // what is sent.
        fields.append(QStringLiteral("corner"), int(corner->corner));
        fields.append(QStringLiteral("marginX"), corner->marginX);
        fields.append(QStringLiteral("marginY"), corner->marginY);
    } else {
        // A position that is not a corner must be tiled; std::get throws std::bad_variant_access
        // for any other alternative, so a new one needs its own branch above.
        const auto& tiled = std::get<PdfWatermarkTiled>(position);
        fields.append(QStringLiteral("posType"), 2);
        fields.append(QStringLiteral("columns"), tiled.columns);
        fields.append(QStringLiteral("rows"), tiled.rows);
    }
}

void encodeWatermarkArgs(WireMap& fields, const QString& text, const PdfWatermarkStyle& style,
    const PdfWatermarkPosition& position)
{
    fields.append(QStringLiteral("text"), text);
    fields.append(QStringLiteral("opacity"), style.opacity);
    fields.append(QStringLiteral("fontSize"), style.fontSize);
    fields.append(QStringLiteral("rotation"), style.rotation);
    fields.append(QStringLiteral("r"), style.color.r);
    fields.append(QStringLiteral("g"), style.color.g);
    fields.append(QStringLiteral("b"), style.color.b);
    fields.append(QStringLiteral("layer"), 0);
    encodePosition(fields, position);
}

// Writes the save fields. The encryption fields are sent for each save, whatever the choice,
// whereas garbageRequired and disposeAfter appear only when they are true.
void encodeSaveArgs(WireMap& fields, const PdfSaveOptions& options)
{
    fields.append(QStringLiteral("saveMode"), 0);
    fields.append(QStringLiteral("compress"), options.compress);
    fields.append(QStringLiteral("garbageCollect"), options.garbageCollect);
    if (options.garbageRequired) {
        fields.append(QStringLiteral("garbageRequired"), true);
    }
    if (options.disposeAfter) {
        fields.append(QStringLiteral("disposeAfter"), true);
    }
    // These defaults are sent when the options hold neither a removal nor a configuration. A
    // removal changes the mode alone and leaves the rest as set here.
    int mode = 0;
    int algo = 0;
    QString userPw;
    QString ownerPw;
    int permissions = -1;
    if (std::holds_alternative<PdfEncryptionRemove>(options.encryption)) {
        mode = 1;
    } else if (auto config = std::get_if<PdfEncryptionConfig>(&options.encryption)) {
        mode = 2;
        // Shifted by one so that 0 stays free for "no algorithm": the enumerator numbered 2 is
        // sent as 3. decodeEncryptionAlgorithmFromMap undoes the shift when reading.
        algo = int(config->algorithm) + 1;
        userPw = config->userPassword;
        ownerPw = config->ownerPassword;
        permissions = config->permissions.toBits();
    }
    fields.append(QStringLiteral("encryptMode"), mode);
    fields.append(QStringLiteral("encryptAlgo"), algo);
    fields.append(QStringLiteral("encryptUserPw"), userPw);
    fields.append(QStringLiteral("encryptOwnerPw"), ownerPw);
    fields.append(QStringLiteral("encryptPermissions"), permissions);
}

// --- Readers --------------------------------------------------------------------

QList<PdfPageInfo> decodePageList(const WireMap& map)
{
    QList<PdfPageInfo> pages;
    for (const WireMap& item : wire::mapList(map, QStringLiteral("pages"))) {
        // The index must be present and an integer, but its value is not used: pages keep the
        // order in which they arrive in the list.
        wire::requiredInt(item, QStringLiteral("index"));
        PdfPageInfo page;
        page.width = wire::requiredNumber(item, kWidth);
        page.height = wire::requiredNumber(item, kHeight);
        // Read as a number because it may arrive as a double: 90.0 becomes 90. Without a rotation
        // the page gets 0.
        const auto rotation = wire::optionalNumber(item, QStringLiteral("rotation"));
        page.rotation = rotation ? truncatedInt(*rotation, QStringLiteral("rotation")) : 0;
        pages.append(page);
    }
    return pages;
}

PdfPermissions decodePermissions(qint64 compactBits)
{
    return PdfPermissions::fromCompactBits(compactBits);
}

std::optional<PdfPermissions> decodePermissionsFromMap(const WireMap& map)
{
    // A missing flag counts as not encrypted. The empty result then means that no permissions
    // apply, and permissionBits is not even looked at.
    if (!wire::optionalBool(map, QStringLiteral("isEncrypted")).value_or(false)) {
        return std::nullopt;
    }
    // An encrypted document without the bits is read as 255, that is, with the lowest eight bits
    // set.
    return decodePermissions(wire::optionalInt(map, QStringLiteral("permissionBits")).value_or(255));
}

std::optional<PdfEncryptionAlgorithm> decodeEncryptionAlgorithmFromMap(const WireMap& map)
{
    const qint64 n = wire::optionalInt(map, QStringLiteral("encryptionAlgorithm")).value_or(0);
    // Wire numbers start at 1 and the array at 0, so 1 picks entry 0 and 4 picks entry 3. A
    // missing number reads as 0 and, like 5 or -1, gives no algorithm rather than an error.
    if (n >= 1 && n <= 4) {
        return pdfEncryptionAlgorithmValues[size_t(n - 1)];
    }
    return std::nullopt;
}

// Missing fields do not fail: an empty map decodes to a page of 0 by 0 with no data. A size that
// is present must be an integer that fits an int.
RenderedPage decodeRenderedPage(const WireMap& map)
{
    RenderedPage page;
    page.width = toInt(wire::optionalInt(map, kWidth).value_or(0), kWidth);
    page.height = toInt(wire::optionalInt(map, kHeight).value_or(0), kHeight);
    page.data = wire::bytes(map, QStringLiteral("data"));
    return page;
}

PdfImage decodePdfImage(const WireMap& map)
{
    PdfImage image;
    image.width = toInt(wire::optionalInt(map, kWidth).value_or(0), kWidth);
    image.height = toInt(wire::optionalInt(map, kHeight).value_or(0), kHeight);
    image.format = wire::optionalString(map, QStringLiteral("format")).value_or(QString());
    image.colorSpace = wire::optionalString(map, QStringLiteral("colorSpace")).value_or(QString());
    // Read only to reject a value that is not an integer; the image does not carry it.
    wire::optionalInt(map, QStringLiteral("bitsPerComponent"));
    image.data = wire::bytes(map, QStringLiteral("data"));
    return image;
}

std::optional<PdfRect> decodeCropBox(const WireMap& map)
{
    // The flag tells "no crop box" from a broken reply: without it the result is empty, but once
    // it is true a missing coordinate throws.
    if (!wire::optionalBool(map, QStringLiteral("has")).value_or(false)) {
        return std::nullopt;
    }
    return rectFrom(map);
}

PdfRect decodeMediaBox(const WireMap& map)
{
    return rectFrom(map);
}

QString decodeExtractResult(const WireMap& map)
{
    return wire::optionalString(map, QStringLiteral("text")).value_or(QString());
}

// One bad hit throws and discards the whole list, so callers get either all hits or none. A reply
// without hits gives an empty list.
QList<SearchResult> decodeSearchResults(const WireMap& map)
{
    QList<SearchResult> hits;
    for (const WireMap& item : wire::mapList(map, QStringLiteral("hits"))) {
        SearchResult hit;
        hit.page = toInt(wire::requiredInt(item, QStringLiteral("page")), QStringLiteral("page"));
        hit.rect = rectFrom(item);
        // Checked for its kind only; the hit keeps just its page and rectangle.
        wire::optionalString(item, QStringLiteral("text"));
        hits.append(hit);
    }
    return hits;
}

QList<PdfFormField> decodeFormFields(const WireMap& map)
{
    QList<PdfFormField> fields;
    for (const WireMap& item : wire::mapList(map, QStringLiteral("fields"))) {
        PdfFormField field;
        field.type = enumByWireName(pdfFormFieldTypeValues, &wireName, wire::enumText(item, QStringLiteral("type")),
            QStringLiteral("field type"));
        // valueKind selects which value type is stored and which key holds it: both text and
        // choice read "text", while multiChoice reads "choices". If that key is missing, the value
        // is still of the chosen type, only empty or unchecked.
        const QString kind = wire::optionalString(item, QStringLiteral("valueKind")).value_or(QStringLiteral("none"));
        if (kind == QLatin1String("text")) {
            field.value = PdfTextValue{wire::optionalString(item, QStringLiteral("text")).value_or(QString())};
        } else if (kind == QLatin1String("checked")) {
            field.value = PdfCheckedValue{wire::optionalBool(item, QStringLiteral("checked")).value_or(false)};
        } else if (kind == QLatin1String("choice")) {
            field.value = PdfChoiceValue{wire::optionalString(item, QStringLiteral("text")).value_or(QString())};
        } else if (kind == QLatin1String("multiChoice")) {
            field.value = PdfMultiChoiceValue{
                wire::optionalStringList(item, QStringLiteral("choices")).value_or(QStringList())};
        } else {
            // Takes "none", a missing kind and also kinds unknown here, so a new kind from the
            // engine does not fail the whole form.
            field.value = PdfNoValue{};
        }
        const QString tooltip = wire::optionalString(item, QStringLiteral("tooltip")).value_or(QString());
        // An empty tooltip is treated like a missing one and leaves the field's tooltip unset.
        if (!tooltip.isEmpty()) {
            field.tooltip = tooltip;
        }
        const qint64 maxLength = wire::optionalInt(item, QStringLiteral("maxLength")).value_or(-1);
        // Negative numbers stand for no limit, as does a missing one through the default of -1.
        // Zero is a real limit and is stored.
        if (maxLength >= 0) {
            field.maxLength = toInt(maxLength, QStringLiteral("maxLength"));
        }
        wire::optionalInt(item, QStringLiteral("alignment"));
        field.name = wire::optionalString(item, QStringLiteral("name")).value_or(QString());
        if (wire::optionalBool(item, QStringLiteral("hasBounds")).value_or(false)) {
            // The rectangle is dropped, but building it makes the reply fail if bounds are
            // announced and one of the four numbers is missing.
            rectFrom(item);
        }
        field.readOnly = wire::optionalBool(item, QStringLiteral("readOnly")).value_or(false);
        field.required = wire::optionalBool(item, QStringLiteral("required")).value_or(false);
        fields.append(field);
    }
    return fields;
}

// Builds one outcome for each image. Most numbers are required, and the first bad field throws, so
// the order of the reads decides which error is reported and a partly filled report is not
// returned.
PdfImageReport decodeImageReport(const WireMap& map)
{
    PdfImageReport report;
    for (const WireMap& item : wire::mapList(map, QStringLiteral("images"))) {
        PdfImageOutcome outcome;
        wire::optionalNumber(item, QStringLiteral("ppiMin"));
        outcome.action = enumByWireName(pdfImageActionValues, &wireName, wire::enumText(item, QStringLiteral("action")),
            QStringLiteral("action"));
        // Its kind is checked here, but the name is looked up further down and only if it is not
        // empty, so an image without a reason keeps keepReason unset.
        const QString keepReason = wire::optionalString(item, QStringLiteral("keepReason")).value_or(QString());
        // Object ids and byte counts are read as numbers and cut to 64-bit integers, so both 42
        // and 42.0 give 42.
        outcome.objectId = truncatedInt64(wire::requiredNumber(item, QStringLiteral("objectId")), QStringLiteral("objectId"));
        outcome.encoding = enumByWireName(pdfImageEncodingValues, &wireName,
            wire::enumText(item, QStringLiteral("encoding")), QStringLiteral("encoding"));
        outcome.color = enumByWireName(pdfImageColorValues, &wireName, wire::enumText(item, QStringLiteral("color")),
            QStringLiteral("color"));
        wire::optionalBool(item, QStringLiteral("indexed"));
        wire::requiredNumber(item, QStringLiteral("bits"));
        outcome.width = truncatedInt(wire::requiredNumber(item, kWidth), kWidth);
        outcome.height = truncatedInt(wire::requiredNumber(item, kHeight), kHeight);
        wire::optionalBool(item, QStringLiteral("softMask"));
        wire::requiredNumber(item, QStringLiteral("uses"));
        if (!keepReason.isEmpty()) {
            outcome.keepReason =
                enumByWireName(pdfImageKeepReasonValues, &wireName, keepReason, QStringLiteral("keep reason"));
        }
        outcome.bytesBefore =
            truncatedInt64(wire::requiredNumber(item, QStringLiteral("bytesBefore")), QStringLiteral("bytesBefore"));
        outcome.bytesAfter =
            truncatedInt64(wire::requiredNumber(item, QStringLiteral("bytesAfter")), QStringLiteral("bytesAfter"));
        // The sizes after processing must be present and numeric, although the outcome does not
        // store them.
        wire::requiredNumber(item, QStringLiteral("widthAfter"));
        wire::requiredNumber(item, QStringLiteral("heightAfter"));
        report.images.append(outcome);
    }
    return report;
}

// Takes a pointer so that callers can pass a null for "no warnings". A value that is not a list of
// texts also gives an empty result instead of an error.
QList<PdfConversionWarning> decodeConversionWarnings(const WireValue* warnings)
{
    QList<PdfConversionWarning> out;
    if (!warnings) {
        return out;
    }
    const QStringList* texts = warnings->get<QStringList>();
    if (!texts) {
        return out;
    }
    for (const QString& text : *texts) {
        // Splits at the first bar only, so later bars stay in the second part: "a|b|c" becomes "a"
        // and "b|c". A text without a bar goes whole into the first part and leaves the second
        // empty.
        const qsizetype bar = text.indexOf(QLatin1Char('|'));
        if (bar < 0) {
            out.append(PdfConversionWarning{text, QString()});
        } else {
            out.append(PdfConversionWarning{text.left(bar), text.mid(bar + 1)});
        }
    }
    return out;
}

// No field is required: a missing page count reads as 0, a missing version as 2.0 and the other
// texts as empty. A field of the wrong kind still throws.
PdfEditorMetadata decodeEditorMetadata(const WireMap& map)
{
    PdfEditorMetadata m;
    m.pageCount = toInt(wire::optionalInt(map, QStringLiteral("pageCount")).value_or(0), QStringLiteral("pageCount"));
    m.version = wire::optionalString(map, QStringLiteral("version")).value_or(QStringLiteral("2.0"));
    m.title = wire::optionalString(map, QStringLiteral("title")).value_or(QString());
    m.author = wire::optionalString(map, QStringLiteral("author")).value_or(QString());
    m.subject = wire::optionalString(map, QStringLiteral("subject")).value_or(QString());
    m.keywords = wire::optionalString(map, QStringLiteral("keywords")).value_or(QString());
    m.producer = wire::optionalString(map, QStringLiteral("producer")).value_or(QString());
    m.creationDate = wire::optionalString(map, QStringLiteral("creationDate")).value_or(QString());
    return m;
}

int decodeEditorOpen(const WireMap& map)
{
    // The handle has no default: a reply without one throws, so a caller cannot mistake a made-up
    // number for an open editor.
    return toInt(wire::requiredInt(map, QStringLiteral("handleId")), QStringLiteral("handleId"));
}

} // namespace sheaf
