/*
 * Converts the boxes of a signing request to and from JSON, and the place of one signature to
 * JSON. One table gives the kind names for both directions, and labels are cleaned on writing as
 * well as on reading, so both sides keep the same limit. Reading refuses a box whose page or
 * geometry is not numeric, and falls back to defaults for its other members.
 */
#include "services/signing/sign_field.h"

#include "core/checked_number.h"

#include <QJsonValue>

#include <array>
#include <cmath>

namespace orvel {

namespace {

// A new kind needs a row here and a larger array size; without a row it would be written as
// "signature" and its name read back as signature.
constexpr std::array<std::pair<SignFieldKind, const char*>, 6> signFieldKindNames{{
    {SignFieldKind::signature, "signature"},
    {SignFieldKind::initials, "initials"},
    {SignFieldKind::date, "date"},
    {SignFieldKind::name, "name"},
    {SignFieldKind::text, "text"},
    {SignFieldKind::checkbox, "checkbox"},
}};

// A finite number, truncated toward zero and kept inside int; 0 for none.
int truncatedInt(double value)
{
    // Tests for finiteness first because NaN and the infinities have no integer value. 2.9 gives 2
    // and -2.9 gives -2.
    return std::isfinite(value) ? saturatedInteger<int>(value) : 0;
}

} // namespace

QString toString(SignFieldKind kind)
{
    for (const auto& [value, name] : signFieldKindNames) {
        if (value == kind) {
            return QString::fromLatin1(name);
        }
    }
    return QStringLiteral("signature");
}

SignFieldKind signFieldKindFromString(const QString& name)
{
    for (const auto& [value, text] : signFieldKindNames) {
        if (name == QLatin1String(text)) {
            return value;
        }
    }
    return SignFieldKind::signature;
}

std::optional<QString> cleanLabel(const std::optional<QString>& text)
{
    QString out = text.value_or(QString()).trimmed();
    if (out.size() > 60) {
        // The cut can leave the first half of a surrogate pair as the last unit, which is dropped
        // to leave 59. It can also expose a space: 59 letters, a space and more text end up as the
        // 59 letters.
        out.truncate(60);
        if (out.back().isHighSurrogate()) {
            out.chop(1);
        }
        while (!out.isEmpty() && out.back().isSpace()) {
            out.chop(1);
        }
    }
    if (out.isEmpty()) {
        return std::nullopt;
    }
    return out;
}

OrderedJson SignField::toJson() const
{
    // This text is also part of the send attempt's fingerprint, so adding, renaming or reordering
    // members changes the idempotency key of an otherwise equal send.
    OrderedJsonMembers json{
        {QStringLiteral("recipient"), OrderedJson::integer(recipient)},
        {QStringLiteral("kind"), OrderedJson::string(toString(kind))},
        {QStringLiteral("page"), OrderedJson::integer(page)},
        {QStringLiteral("x"), OrderedJson::number(x)},
        {QStringLiteral("y"), OrderedJson::number(y)},
        {QStringLiteral("w"), OrderedJson::number(w)},
        {QStringLiteral("h"), OrderedJson::number(h)},
    };
    // For the other kinds both members are left out even when set, so a signature box with
    // required false comes back from fromJson as required.
    if (kind == SignFieldKind::text || kind == SignFieldKind::checkbox) {
        json.append({QStringLiteral("required"), OrderedJson::boolean(required)});
        if (const std::optional<QString> cleaned = cleanLabel(label)) {
            json.append({QStringLiteral("label"), OrderedJson::string(*cleaned)});
        }
    }
    return OrderedJson::object(std::move(json));
}

std::optional<SignField> SignField::fromJson(const QJsonObject& json)
{
    for (const char* key : {"page", "x", "y", "w", "h"}) {
        // A missing key yields an undefined value, which is not a double either, so absent and
        // wrongly typed members are refused alike.
        if (!json.value(QLatin1String(key)).isDouble()) {
            return std::nullopt;
        }
    }
    SignField field;
    const QJsonValue recipient = json.value(QStringLiteral("recipient"));
    field.recipient = recipient.isDouble() ? truncatedInt(recipient.toDouble()) : 0;
    const QJsonValue id = json.value(QStringLiteral("id"));
    if (id.isString()) {
        field.id = id.toString();
    }
    // Only a literal JSON false makes a box optional; a missing member, null or the text "false"
    // leaves it required.
    field.required = json.value(QStringLiteral("required")) != QJsonValue(false);
    const QJsonValue label = json.value(QStringLiteral("label"));
    field.label = cleanLabel(label.isString() ? std::optional<QString>(label.toString()) : std::nullopt);
    // A kind that is not a string becomes an empty text here, matches no row of the table and
    // reads as signature.
    field.kind = signFieldKindFromString(json.value(QStringLiteral("kind")).toString());
    field.page = truncatedInt(json.value(QStringLiteral("page")).toDouble());
    field.x = json.value(QStringLiteral("x")).toDouble();
    field.y = json.value(QStringLiteral("y")).toDouble();
    field.w = json.value(QStringLiteral("w")).toDouble();
    field.h = json.value(QStringLiteral("h")).toDouble();
    return field;
}

OrderedJson SignaturePlace::toJson() const
{
    return OrderedJson::object({
        {QStringLiteral("page"), OrderedJson::integer(page)},
        {QStringLiteral("x"), OrderedJson::floating(x)},
        {QStringLiteral("y"), OrderedJson::floating(y)},
        {QStringLiteral("w"), OrderedJson::floating(w)},
        {QStringLiteral("h"), OrderedJson::floating(h)},
    });
}

} // namespace orvel
