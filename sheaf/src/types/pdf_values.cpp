/*
 * Holds the working parts of the PDF value types: page selections become index lists, permission
 * flags are converted between two bit layouts, and image reports are totalled from their outcomes.
 * The rest prints values as one-line text, where larger values call toString on the values inside
 * them. Small helpers keep numbers, flags, optionals and passwords in one style throughout.
 * Nothing is cached or shared, so each result follows from its arguments alone.
 */
#include "sheaf/types/pdf_values.h"

namespace sheaf {

namespace {
// Ten significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3, and 612.0 as 612.
QString num(double v)
{
    return QString::number(v, 'g', 10);
}
QString flag(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
// An empty optional prints as a bare none, while text is quoted, so a tooltip that reads none
// shows as "none" and cannot be mistaken for a missing one.
template <typename T>
QString optionalText(const std::optional<T>& v)
{
    if (!v) {
        return QStringLiteral("none");
    }
    // The branches have to be if constexpr: the ones not taken are dropped for each T, and
    // double(*v) would not compile for a QString.
    if constexpr (std::is_same_v<T, QString>) {
        return QLatin1Char('"') + *v + QLatin1Char('"');
    } else if constexpr (std::is_enum_v<T>) {
        // Tested before the numeric branch, so that an enum prints its name and not its underlying
        // number.
        return toString(*v);
    } else {
        return num(double(*v));
    }
}
// Passwords never appear in diagnostics.
QString masked(const QString& password)
{
    // Shows only whether a password is set; the fixed three stars do not give away its length.
    return password.isEmpty() ? QStringLiteral("\"\"") : QStringLiteral("***");
}

// Both tables follow one flag order: print, printHighQuality, modify, copy, annotate, fillForms,
// extractForAccessibility, assemble. The flag arrays below must list the members in that order
// too, or a right would be granted under another's bit.
constexpr int kCompactBits[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
constexpr int kSaveBits[8] = {0x004, 0x800, 0x008, 0x010, 0x020, 0x100, 0x200, 0x400};
} // namespace

// Only the all-pages case uses pageCount. A single index and a range are passed on as given, not
// clamped to the document.
QList<int> resolvePages(const PdfPages& pages, int pageCount)
{
    QList<int> out;
    if (std::holds_alternative<PdfPagesAll>(pages)) {
        for (int i = 0; i < pageCount; ++i) {
            out.append(i);
        }
    } else if (auto single = std::get_if<PdfPagesSingle>(&pages)) {
        out.append(single->index);
    } else if (auto range = std::get_if<PdfPagesRange>(&pages)) {
        // The end is exclusive: start 2 and end 5 give 2, 3, 4. A start at or past the end gives
        // an empty list.
        for (int i = range->start; i < range->end; ++i) {
            out.append(i);
        }
    }
    return out;
}

// Sets all eight flags from the low eight bits and ignores higher ones: 0x05 turns on print and
// modify and turns the rest off.
PdfPermissions PdfPermissions::fromCompactBits(qint64 bits)
{
    PdfPermissions p;
    bool* flags[8] = {&p.print, &p.printHighQuality, &p.modify, &p.copy, &p.annotate, &p.fillForms,
        &p.extractForAccessibility, &p.assemble};
    for (int i = 0; i < 8; ++i) {
        *flags[i] = (bits & kCompactBits[i]) != 0;
    }
    return p;
}

int PdfPermissions::toBits() const
{
    const bool flags[8] = {print, printHighQuality, modify, copy, annotate, fillForms, extractForAccessibility,
        assemble};
    // The starting pattern holds the bits that stay set whatever the flags say. Print and modify
    // add 0x004 and 0x008, giving 0xFFFFF0CC.
    quint32 value = 0xFFFFF0C0u;
    for (int i = 0; i < 8; ++i) {
        if (flags[i]) {
            value |= quint32(kSaveBits[i]);
        }
    }
    // The top bit is always set, so the result is negative: -3904 with no flag on, -4 with all
    // eight.
    return int(qint32(value));
}

// Summed in 64 bits; a report without images gives 0.
qint64 PdfImageReport::bytesBefore() const
{
    qint64 sum = 0;
    for (const auto& image : images) {
        sum += image.bytesBefore;
    }
    return sum;
}

qint64 PdfImageReport::bytesAfter() const
{
    qint64 sum = 0;
    for (const auto& image : images) {
        sum += image.bytesAfter;
    }
    return sum;
}

// Kept, recompressed and downsampled images together count as 2.
int PdfImageReport::changed() const
{
    int count = 0;
    for (const auto& image : images) {
        if (image.action != PdfImageAction::kept) {
            ++count;
        }
    }
    return count;
}

// Lets Qt's hash containers take warnings as keys. Both fields enter the hash, so warnings that
// share a code but differ in detail normally land apart.
size_t qHash(const PdfConversionWarning& warning, size_t seed)
{
    return qHashMulti(seed, warning.code, warning.detail);
}

QString toString(const PdfRect& v)
{
    return QStringLiteral("PdfRect(x: %1, y: %2, width: %3, height: %4)")
        .arg(num(v.x), num(v.y), num(v.width), num(v.height));
}

QString toString(const PdfPageInfo& v)
{
    // Each arg call fills the lowest markers still left, so the calls must follow the numbering:
    // %1 and %2 first, then %3.
    return QStringLiteral("PdfPageInfo(width: %1, height: %2, rotation: %3)")
        .arg(num(v.width), num(v.height))
        .arg(v.rotation);
}

QString toString(const PdfPages& v)
{
    if (std::holds_alternative<PdfPagesAll>(v)) {
        return QStringLiteral("PdfPagesAll()");
    }
    if (auto s = std::get_if<PdfPagesSingle>(&v)) {
        return QStringLiteral("PdfPagesSingle(index: %1)").arg(s->index);
    }
    // The range is the alternative left after the two tests; one added to the variant would make
    // std::get throw here until it gets its own branch.
    const auto& r = std::get<PdfPagesRange>(v);
    return QStringLiteral("PdfPagesRange(start: %1, end: %2)").arg(r.start).arg(r.end);
}

QString toString(const PdfRenderSize& v)
{
    return QStringLiteral("PdfRenderSize(maxWidth: %1, maxHeight: %2, rgb: %3)")
        .arg(v.maxWidth)
        .arg(v.maxHeight)
        .arg(v.rgb ? QStringLiteral("true") : QStringLiteral("false"));
}

QString toString(const PdfPermissions& v)
{
    return QStringLiteral("PdfPermissions(print: %1, printHighQuality: %2, modify: %3, copy: %4, annotate: %5, "
                          "fillForms: %6, extractForAccessibility: %7, assemble: %8)")
        .arg(flag(v.print), flag(v.printHighQuality), flag(v.modify), flag(v.copy), flag(v.annotate),
            flag(v.fillForms), flag(v.extractForAccessibility), flag(v.assemble));
}

QString toString(const PdfEncryption& v)
{
    if (std::holds_alternative<PdfEncryptionKeep>(v)) {
        return QStringLiteral("PdfEncryptionKeep()");
    }
    if (std::holds_alternative<PdfEncryptionRemove>(v)) {
        return QStringLiteral("PdfEncryptionRemove()");
    }
    const auto& c = std::get<PdfEncryptionConfig>(v);
    return QStringLiteral("PdfEncryptionConfig(ownerPassword: %1, userPassword: %2, algorithm: %3, permissions: %4)")
        .arg(masked(c.ownerPassword), masked(c.userPassword), toString(c.algorithm), toString(c.permissions));
}

QString toString(const PdfSaveFullRewrite& v)
{
    return QStringLiteral("PdfSaveFullRewrite(compress: %1, garbageCollect: %2, garbageRequired: %3, encryption: %4, "
                          "disposeAfter: %5)")
        .arg(flag(v.compress), flag(v.garbageCollect), flag(v.garbageRequired), toString(v.encryption),
             flag(v.disposeAfter));
}

// The three resolutions are optional and print as none when unset. Integers go through arg calls
// of their own, between the groups of ready-made strings.
QString toString(const PdfImagePolicy& v)
{
    return QStringLiteral("PdfImagePolicy(colorPpi: %1, grayPpi: %2, monoPpi: %3, downsampleThreshold: %4, "
                          "jpegQuality: %5, allowLossy: %6, convertCmykToRgb: %7, minPixels: %8, minSavings: %9, "
                          "chroma: %10, recompressJpeg: %11)")
        .arg(optionalText(v.colorPpi), optionalText(v.grayPpi), optionalText(v.monoPpi), num(v.downsampleThreshold))
        .arg(v.jpegQuality)
        .arg(flag(v.allowLossy), flag(v.convertCmykToRgb))
        .arg(v.minPixels)
        .arg(num(v.minSavings), toString(v.chroma), flag(v.recompressJpeg));
}

QString toString(const PdfImageOutcome& v)
{
    return QStringLiteral("PdfImageOutcome(objectId: %1, encoding: %2, color: %3, width: %4, height: %5, "
                          "action: %6, keepReason: %7, bytesBefore: %8, bytesAfter: %9)")
        .arg(v.objectId)
        .arg(toString(v.encoding), toString(v.color))
        .arg(v.width)
        .arg(v.height)
        .arg(toString(v.action), optionalText(v.keepReason))
        .arg(v.bytesBefore)
        .arg(v.bytesAfter);
}

QString toString(const PdfImageReport& v)
{
    // The sums and the count are worked out anew from the images on each call.
    return QStringLiteral("PdfImageReport(images: %1, bytesBefore: %2, bytesAfter: %3, changed: %4)")
        .arg(v.images.size())
        .arg(v.bytesBefore())
        .arg(v.bytesAfter())
        .arg(v.changed());
}

QString toString(const PdfFormFieldValue& v)
{
    if (auto t = std::get_if<PdfTextValue>(&v)) {
        return QStringLiteral("PdfTextValue(text: \"%1\")").arg(t->text);
    }
    if (auto c = std::get_if<PdfCheckedValue>(&v)) {
        return QStringLiteral("PdfCheckedValue(checked: %1)").arg(flag(c->checked));
    }
    if (auto c = std::get_if<PdfChoiceValue>(&v)) {
        return QStringLiteral("PdfChoiceValue(text: \"%1\")").arg(c->text);
    }
    if (auto m = std::get_if<PdfMultiChoiceValue>(&v)) {
        return QStringLiteral("PdfMultiChoiceValue(choices: [%1])").arg(m->choices.join(QStringLiteral(", ")));
    }
    // Whatever matches no branch above is printed as having no value.
    return QStringLiteral("PdfNoValue()");
}

QString toString(const PdfFormField& v)
{
    // All seven texts go into one arg call, which replaces the markers in a single pass, so a
    // field name containing %2 is left as it is.
    return QStringLiteral("PdfFormField(name: \"%1\", type: %2, value: %3, tooltip: %4, maxLength: %5, readOnly: %6, "
                          "required: %7)")
        .arg(v.name, toString(v.type), toString(v.value), optionalText(v.tooltip), optionalText(v.maxLength),
            flag(v.readOnly), flag(v.required));
}

// Gives the size of the pixel data, not its content, which keeps the line short.
QString toString(const RenderedPage& v)
{
    return QStringLiteral("RenderedPage(width: %1, height: %2, data: %3 bytes)")
        .arg(v.width)
        .arg(v.height)
        .arg(v.data.size());
}

QString toString(const PdfImage& v)
{
    return QStringLiteral("PdfImage(width: %1, height: %2, format: \"%3\", colorSpace: \"%4\", data: %5 bytes)")
        .arg(v.width)
        .arg(v.height)
        .arg(v.format, v.colorSpace)
        .arg(v.data.size());
}

QString toString(const SearchResult& v)
{
    return QStringLiteral("SearchResult(page: %1, rect: %2)").arg(v.page).arg(toString(v.rect));
}

QString toString(const PdfConversionWarning& v)
{
    return QStringLiteral("PdfConversionWarning(code: \"%1\", detail: \"%2\")").arg(v.code, v.detail);
}

QString toString(const PdfColor& v)
{
    return QStringLiteral("PdfColor(r: %1, g: %2, b: %3)").arg(num(v.r), num(v.g), num(v.b));
}

QString toString(const PdfWatermarkStyle& v)
{
    return QStringLiteral("PdfWatermarkStyle(fontSize: %1, opacity: %2, rotation: %3, color: %4)")
        .arg(num(v.fontSize), num(v.opacity), num(v.rotation), toString(v.color));
}

QString toString(const PdfWatermarkPosition& v)
{
    if (auto c = std::get_if<PdfWatermarkCorner>(&v)) {
        return QStringLiteral("PdfWatermarkCorner(corner: %1, marginX: %2, marginY: %3)")
            .arg(toString(c->corner), num(c->marginX), num(c->marginY));
    }
    // As with page ranges, the last alternative is fetched without a test.
    const auto& t = std::get<PdfWatermarkTiled>(v);
    return QStringLiteral("PdfWatermarkTiled(columns: %1, rows: %2)").arg(t.columns).arg(t.rows);
}

} // namespace sheaf
