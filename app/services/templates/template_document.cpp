/*
 * Converts filled-in templates to and from JSON and holds the small lookups and calculations the
 * layouts rely on. Reading goes from TemplateDocument down to its data and style, then to the line
 * items; every level starts from a default value and overwrites only what has the right type. Enum
 * names, fonts and numbers each pass through one lookup or finiteOr, which is where bad input
 * turns into a default. The withX methods change a copy and leave the original as it was.
 */
#include "services/templates/template_document.h"

#include "core/enum_names.h"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// These names are what toJson writes, and the same table reads them back. Renaming an entry makes
// documents saved under the old name load as an invoice.
constexpr auto kTemplateKindNames = enumNames<TemplateKind>({
    {TemplateKind::invoice, "invoice"},
    {TemplateKind::resume, "resume"},
    {TemplateKind::coverLetter, "coverLetter"},
    {TemplateKind::formalLetter, "formalLetter"},
});

constexpr auto kSizeStepNames = enumNames<TemplateSizeStep>({
    {TemplateSizeStep::small, "small"},
    {TemplateSizeStep::medium, "medium"},
    {TemplateSizeStep::large, "large"},
});

constexpr auto kPaperNames = enumNames<TemplatePaper>({
    {TemplatePaper::a4, "a4"},
    {TemplatePaper::usLetter, "usLetter"},
});

// A missing member and one of another type are treated alike: both give the fallback. The enum
// readers then find no match for it and choose their own default.
QString stringMember(const OrderedJson& json, const char* key, QString fallback = {})
{
    const OrderedJson* value = json.find(QString::fromLatin1(key));
    return value && value->isString() ? value->toString() : fallback;
}

// Gives none instead of a default, so that the caller can choose one per field through finiteOr: 1
// for a quantity, 0 for a price.
std::optional<double> numberMember(const OrderedJson& json, const char* key)
{
    const OrderedJson* value = json.find(QString::fromLatin1(key));
    if (!value || !value->isNumber()) {
        return std::nullopt;
    }
    return value->toDouble();
}

// Both ends are included.
bool inCodeRange(char32_t c, char32_t from, char32_t to) { return c >= from && c <= to; }

} // namespace

QString toString(TemplateKind kind) { return kTemplateKindNames.toString(kind); }
QString toString(TemplateSizeStep step) { return kSizeStepNames.toString(step); }
QString toString(TemplatePaper paper) { return kPaperNames.toString(paper); }

TemplateKind templateKindFromString(const QString& name)
{
    return kTemplateKindNames.fromString(name).value_or(TemplateKind::invoice);
}

TemplateSizeStep templateSizeStepFromString(const QString& name)
{
    return kSizeStepNames.fromString(name).value_or(TemplateSizeStep::medium);
}

TemplatePaper templatePaperFromString(const QString& name)
{
    return kPaperNames.fromString(name).value_or(TemplatePaper::a4);
}

double templateSizeScale(TemplateSizeStep step)
{
    switch (step) {
    case TemplateSizeStep::small:
        return 0.9;
    case TemplateSizeStep::large:
        return 1.12;
    // Medium leaves the switch and shares the final return, which also covers a value outside the
    // enum.
    case TemplateSizeStep::medium:
        break;
    }
    return 1.0;
}

double templatePaperWidth(TemplatePaper paper) { return paper == TemplatePaper::usLetter ? 612 : 595.28; }
double templatePaperHeight(TemplatePaper paper) { return paper == TemplatePaper::usLetter ? 792 : 841.89; }

const QList<TemplateFont>& templateFonts()
{
    // Built once on the first call, so the returned reference stays valid while the program runs.
    // A family that is not listed here is rejected by TemplateStyle::fromJson.
    static const QList<TemplateFont> fonts{
        {QStringLiteral("BricolageGrotesque"), QStringLiteral("Bricolage Grotesque")},
        {QStringLiteral("JetBrainsMono"), QStringLiteral("JetBrains Mono")},
    };
    return fonts;
}

std::optional<TemplateFont> templateFontByFamily(const QString& family)
{
    for (const TemplateFont& font : templateFonts()) {
        if (font.family == family) {
            return font;
        }
    }
    return std::nullopt;
}

QSet<FontScript> scriptsOf(const QString& text)
{
    QSet<FontScript> scripts;
    // Going through UCS-4 turns a surrogate pair into one code point, so its halves are never
    // tested on their own.
    for (const char32_t c : text.toUcs4()) {
        // These digits and punctuation marks lie inside the Arabic block tested next, so they must
        // be ruled out first. U+0665, for example, then matches no later range either and adds no
        // script.
        const bool arabicMark = inCodeRange(c, 0x0660, 0x0669) || inCodeRange(c, 0x06F0, 0x06F9) || c == 0x060C ||
                                c == 0x061B || c == 0x061F;
        if (!arabicMark && (inCodeRange(c, 0x0600, 0x06FF) || inCodeRange(c, 0x0750, 0x077F) || inCodeRange(c, 0x08A0, 0x08FF) ||
                            inCodeRange(c, 0xFB50, 0xFDFF) || inCodeRange(c, 0xFE70, 0xFEFF))) {
            // The set ignores repeats, so a text with Arabic and Latin letters plus digits yields
            // exactly two scripts.
            scripts.insert(FontScript::arabic);
        } else if (inCodeRange(c, 'A', 'Z') || inCodeRange(c, 'a', 'z') || inCodeRange(c, 0x00C0, 0x00D6) ||
                   inCodeRange(c, 0x00D8, 0x00F6) || inCodeRange(c, 0x00F8, 0x024F) || inCodeRange(c, 0x0370, 0x052F)) {
            // The gaps at U+00D7 and U+00F7 leave out the multiplication and division signs. The
            // last range, U+0370 to U+052F, is Greek and Cyrillic.
            scripts.insert(FontScript::latin);
        } else if (inCodeRange(c, 0x0900, 0x0963) || inCodeRange(c, 0x0970, 0x097F)) {
            // U+0964 to U+096F are skipped: the danda marks, the Devanagari digits and nothing
            // that is a letter.
            scripts.insert(FontScript::devanagari);
        }
    }
    return scripts;
}

double finiteOr(std::optional<double> value, double fallback, double limit)
{
    // NaN has to be caught before the clamp, because its comparisons are all false and std::clamp
    // would hand it back unchanged.
    if (!value || !std::isfinite(*value)) {
        return fallback;
    }
    // With the default limit, 25,000,000 becomes 10,000,000 and -3 stays -3. The limit must not be
    // negative, or the bounds would be reversed.
    return std::clamp(*value, -limit, limit);
}

TemplateStyle TemplateStyle::withFontFamily(QString family) const
{
    TemplateStyle copy = *this;
    copy.fontFamily = std::move(family);
    return copy;
}

TemplateStyle TemplateStyle::withSizeStep(TemplateSizeStep step) const
{
    TemplateStyle copy = *this;
    copy.sizeStep = step;
    return copy;
}

TemplateStyle TemplateStyle::withAccent(QRgb colour) const
{
    TemplateStyle copy = *this;
    copy.accent = colour;
    return copy;
}

TemplateStyle TemplateStyle::withPaper(TemplatePaper value) const
{
    TemplateStyle copy = *this;
    copy.paper = value;
    return copy;
}

OrderedJson TemplateStyle::toJson() const
{
    // The accent is widened from unsigned 32 bits, so it is written as a positive number: the
    // default 0xFF1F5FBF becomes 4280246207. fromJson depends on this, as it refuses negative
    // values.
    return OrderedJson::object({
        {QStringLiteral("fontFamily"), OrderedJson::string(fontFamily)},
        {QStringLiteral("sizeStep"), OrderedJson::string(toString(sizeStep))},
        {QStringLiteral("accent"), OrderedJson::integer(qint64(accent))},
        {QStringLiteral("paper"), OrderedJson::string(toString(paper))},
    });
}

TemplateStyle TemplateStyle::fromJson(const OrderedJson& json)
{
    TemplateStyle style;
    // Only a family from templateFonts() is taken over; an unknown one keeps the default family.
    if (const auto font = templateFontByFamily(stringMember(json, "fontFamily"))) {
        style.fontFamily = font->family;
    }
    style.sizeStep = templateSizeStepFromString(stringMember(json, "sizeStep"));
    style.paper = templatePaperFromString(stringMember(json, "paper"));
    // A 32-bit ARGB value; anything wider is not a colour.
    const OrderedJson* accent = json.find(QStringLiteral("accent"));
    // The type is checked before the value is read, and the range before the cast, since the cast
    // to QRgb would silently drop the higher bits.
    if (accent && accent->isInteger() && accent->toInteger() >= 0 && accent->toInteger() <= 0xFFFFFFFFLL) {
        style.accent = QRgb(accent->toInteger());
    }
    return style;
}

qint64 TemplateLineItem::amountCents() const
{
    // A quantity of 3 at 19.99 gives 5997 cents. Clamping both factors keeps the product far below
    // the qint64 limit of about 9.2 x 10^18, so the cast cannot overflow. A quantity that is not
    // finite counts as 1 and such a price as 0.
    return qint64(std::round(finiteOr(qty, 1) * finiteOr(unitPrice, 0) * 100));
}

OrderedJson TemplateLineItem::toJson() const
{
    return OrderedJson::object({
        {QStringLiteral("description"), OrderedJson::string(description)},
        {QStringLiteral("qty"), OrderedJson::floating(qty)},
        {QStringLiteral("unitPrice"), OrderedJson::floating(unitPrice)},
    });
}

TemplateLineItem TemplateLineItem::fromJson(const OrderedJson& json)
{
    TemplateLineItem item;
    item.description = stringMember(json, "description");
    // Clamping happens on reading too, so a loaded item already holds finite numbers; amountCents
    // repeats it for items that were filled in some other way.
    item.qty = finiteOr(numberMember(json, "qty"), 1);
    item.unitPrice = finiteOr(numberMember(json, "unitPrice"), 0);
    return item;
}

// A missing field and one holding only spaces look the same here, which lets the layouts test for
// both with isEmpty().
QString TemplateData::field(const QString& key) const { return rawField(key).value_or(QString()).trimmed(); }

std::optional<QString> TemplateData::rawField(const QString& key) const
{
    // A linear search that stops at the first match, which is enough because keys are unique.
    for (const auto& [name, value] : fields) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

TemplateData TemplateData::withField(const QString& key, const QString& value) const
{
    TemplateData copy = *this;
    // Replacing in place keeps the field's position, so editing a value does not reorder the saved
    // JSON. Looping by non-const reference detaches the copy's list, and the source keeps its old
    // value.
    for (auto& entry : copy.fields) {
        if (entry.first == key) {
            entry.second = value;
            return copy;
        }
    }
    copy.fields.append({key, value});
    return copy;
}

TemplateData TemplateData::withItems(QList<TemplateLineItem> lines) const
{
    TemplateData copy = *this;
    copy.items = std::move(lines);
    return copy;
}

OrderedJson TemplateData::toJson() const
{
    OrderedJsonMembers members;
    for (const auto& [key, value] : fields) {
        members.append({key, OrderedJson::string(value)});
    }
    QList<OrderedJson> lines;
    for (const TemplateLineItem& item : items) {
        lines.append(item.toJson());
    }
    return OrderedJson::object({
        {QStringLiteral("fields"), OrderedJson::object(std::move(members))},
        {QStringLiteral("items"), OrderedJson::array(std::move(lines))},
    });
}

TemplateData TemplateData::fromJson(const OrderedJson& json)
{
    TemplateData data;
    const OrderedJson* fields = json.find(QStringLiteral("fields"));
    if (fields && fields->isObject()) {
        for (const auto& [key, value] : fields->members()) {
            if (value.isString()) {
                // Adding through withField keeps keys unique. Members a=1, b=2, a=3 would give
                // a=3, b=2: the first position with the last value. Values that are not strings
                // are dropped.
                data = data.withField(key, value.toString());
            }
        }
    }
    const OrderedJson* items = json.find(QStringLiteral("items"));
    if (items && items->isArray()) {
        for (const OrderedJson& item : items->items()) {
            // An entry that is not an object is skipped, and the others keep their relative order.
            if (item.isObject()) {
                data.items.append(TemplateLineItem::fromJson(item));
            }
        }
    }
    return data;
}

TemplateDocument TemplateDocument::withName(QString value) const
{
    TemplateDocument copy = *this;
    copy.name = std::move(value);
    return copy;
}

TemplateDocument TemplateDocument::withData(TemplateData value) const
{
    TemplateDocument copy = *this;
    copy.data = std::move(value);
    return copy;
}

TemplateDocument TemplateDocument::withStyle(TemplateStyle value) const
{
    TemplateDocument copy = *this;
    copy.style = std::move(value);
    return copy;
}

OrderedJson TemplateDocument::toJson() const
{
    return OrderedJson::object({
        {QStringLiteral("name"), OrderedJson::string(name)},
        {QStringLiteral("kind"), OrderedJson::string(toString(kind))},
        {QStringLiteral("data"), data.toJson()},
        {QStringLiteral("style"), style.toJson()},
    });
}

TemplateDocument TemplateDocument::fromJson(const OrderedJson& json)
{
    // Members that are missing or of the wrong type leave the defaults in place, so an empty
    // object yields an unnamed invoice with default style and no fields.
    TemplateDocument document;
    document.name = stringMember(json, "name");
    document.kind = templateKindFromString(stringMember(json, "kind"));
    const OrderedJson* data = json.find(QStringLiteral("data"));
    if (data && data->isObject()) {
        document.data = TemplateData::fromJson(*data);
    }
    const OrderedJson* style = json.find(QStringLiteral("style"));
    if (style && style->isObject()) {
        document.style = TemplateStyle::fromJson(*style);
    }
    return document;
}

} // namespace orvel
