/*
 * Converts a vault record between its struct, a JSON object and the one-line JSON text that is
 * stored. Writing goes from toMap to toJson, which fixes the key order; reading goes from tryParse
 * to fromMap, whose InvalidInputError becomes an empty result. Type names pass through one table
 * in both directions, so what toMap writes is what fromMap recognises.
 */
#include "services/signatures/signature_asset.h"

#include "core/current_l10n.h"
#include "core/enum_names.h"
#include "core/invalid_input_error.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace orvel {

namespace {

// The one source of the stored type names: a new type needs its row and a larger count here.
// Changing a name would make records already stored under it fall back to signature in fromMap.
constexpr EnumNames<SignatureAssetType, 2> typeNames({{
    {SignatureAssetType::signature, "signature"},
    {SignatureAssetType::initials, "initials"},
}});

// A missing key yields an undefined value, which is not a string either, so it throws just as a
// number would; an empty text passes.
QString requiredText(const QJsonObject& map, const char* key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    if (!value.isString()) {
        throw InvalidInputError("signature record without a text " + QString::fromUtf8(key));
    }
    return value.toString();
}

// One JSON value as text, escaped as the JSON writer escapes it.
QString jsonText(const QJsonValue& value)
{
    // QJsonDocument writes only arrays and objects at the top level, so the value goes into a
    // one-element array and the brackets are cut off: ["a"] becomes "a".
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

QString toString(SignatureAssetType type)
{
    return typeNames.toString(type);
}

std::optional<SignatureAssetType> signatureAssetTypeFromString(const QString& name)
{
    return typeNames.fromString(name);
}

QString signatureAssetTypeLabel(SignatureAssetType type)
{
    const auto l10n = currentL10n();
    return type == SignatureAssetType::initials ? l10n->modelSigTypeInitials() : l10n->modelSigTypeSignature();
}

// An argument left out keeps the old value, while an empty text is a value and replaces it.
SignatureAsset SignatureAsset::copyWith(std::optional<QString> newName, std::optional<QString> newFilePath,
                                        std::optional<bool> newIsDefault) const
{
    SignatureAsset copy = *this;
    if (newName) {
        copy.name = *newName;
    }
    if (newFilePath) {
        copy.filePath = *newFilePath;
    }
    if (newIsDefault) {
        copy.isDefault = *newIsDefault;
    }
    return copy;
}

QString SignatureAsset::isoLocal(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    return local.toString(local.time().msec() != 0 ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                                   : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QJsonObject SignatureAsset::toMap() const
{
    QJsonObject map;
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("filePath"), filePath);
    map.insert(QStringLiteral("type"), toString(type));
    map.insert(QStringLiteral("createdAt"), isoLocal(createdAt));
    map.insert(QStringLiteral("isDefault"), isDefault);
    if (ownerId) {
        map.insert(QStringLiteral("ownerId"), *ownerId);
    }
    return map;
}

QString SignatureAsset::toJson() const
{
    // QJsonObject sorts its keys; the stored order is written by hand.
    const QJsonObject map = toMap();
    QString text = QStringLiteral("{");
    // A key that toMap adds must be listed here too, or it is silently left out of the stored
    // text.
    const char* keys[] = {"id", "name", "filePath", "type", "createdAt", "isDefault", "ownerId"};
    for (const char* key : keys) {
        if (!map.contains(QLatin1String(key))) {
            continue;
        }
        // Anything beyond the opening brace means a key was already written.
        if (text.size() > 1) {
            text += QLatin1Char(',');
        }
        text += jsonText(QString::fromLatin1(key)) + QLatin1Char(':') + jsonText(map.value(QLatin1String(key)));
    }
    return text + QLatin1Char('}');
}

SignatureAsset SignatureAsset::fromMap(const QJsonObject& map)
{
    SignatureAsset asset;
    asset.id = requiredText(map, "id");
    asset.name = requiredText(map, "name");
    asset.filePath = requiredText(map, "filePath");
    asset.type = signatureAssetTypeFromString(map.value(QStringLiteral("type")).toString()).value_or(SignatureAssetType::signature);
    const QJsonValue created = map.value(QStringLiteral("createdAt"));
    // A text without a zone, as isoLocal writes it, is read as local time; one ending in Z is
    // converted to local time below.
    QDateTime when = created.isString() ? QDateTime::fromString(created.toString(), Qt::ISODateWithMs) : QDateTime();
    asset.createdAt = when.isValid() ? when.toLocalTime() : QDateTime::currentDateTime();
    const QJsonValue isDefault = map.value(QStringLiteral("isDefault"));
    asset.isDefault = isDefault.isBool() && isDefault.toBool();
    if (const QJsonValue owner = map.value(QStringLiteral("ownerId")); owner.isString() && !owner.toString().isEmpty()) {
        asset.ownerId = owner.toString();
    }
    return asset;
}

std::optional<SignatureAsset> SignatureAsset::tryParse(const QString& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    try {
        return fromMap(document.object());
    } catch (const InvalidInputError&) {
        return std::nullopt;
    }
}

} // namespace orvel
