#pragma once
// A saved signature or set of initials of the signature vault. In memory
// filePath is the image's absolute path; the vault stores it in the stored
// ("private:") form. Immutable value; id, type and createdAt never change.
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvel {

enum class SignatureAssetType { signature, initials };

// The stored names "signature" and "initials".
QString toString(SignatureAssetType type);
std::optional<SignatureAssetType> signatureAssetTypeFromString(const QString& name);
// "Signature" or "Initials" in the catalogue of the language on screen.
QString signatureAssetTypeLabel(SignatureAssetType type);

struct SignatureAsset {
    QString id; // decimal microseconds since the epoch when added
    QString name;
    QString filePath;
    SignatureAssetType type = SignatureAssetType::signature;
    QDateTime createdAt; // local time
    bool isDefault = false;
    // The account it was made under; none for one made while nobody was
    // signed in (and for every item stored before items had owners), which
    // belongs to the computer.
    std::optional<QString> ownerId;

    QString label() const { return signatureAssetTypeLabel(type); }

    SignatureAsset copyWith(std::optional<QString> newName = std::nullopt, std::optional<QString> newFilePath = std::nullopt,
                            std::optional<bool> newIsDefault = std::nullopt) const;

    QJsonObject toMap() const;
    // The object's JSON text with its keys in the stored order: "id", "name",
    // "filePath", "type", "createdAt", "isDefault", then "ownerId" only for
    // an item made under an account.
    QString toJson() const;
    // Throws InvalidInputError when "id", "name" or "filePath" is not a text;
    // an unknown type reads as signature, a missing or unreadable "createdAt"
    // as now, only a JSON true as the default, and anything but a non-empty
    // text "ownerId" as the computer's.
    static SignatureAsset fromMap(const QJsonObject& map);
    // None for anything that is not such an object.
    static std::optional<SignatureAsset> tryParse(const QString& json);

    // createdAt as ISO 8601 local time without a zone, with milliseconds only
    // when they are not zero.
    static QString isoLocal(const QDateTime& time);
};

} // namespace orvel
