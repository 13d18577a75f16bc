#pragma once
// The record of a document shared, received, to be signed, signed or
// completed, kept with its copy in a "Shared/" folder. In memory filePath is
// absolute; the service stores it in the library's stored form.
#include "services/library/share_status.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvel {

struct ShareRecord {
    QString id; // microseconds since the epoch when first added
    QString filePath;
    QString title; // last segment of filePath when the copy was made
    ShareStatus status = ShareStatus::sent;
    QDateTime createdAt; // local time
    std::optional<QString> recipientName;
    std::optional<QString> recipientEmail;
    std::optional<QString> note;
    std::optional<QString> sourceId;
    std::optional<QString> userId;

    // Keys in the stored order; null for absent optionals except "userId",
    // which is left out.
    QJsonObject toMap() const;
    QString toJson() const;
    // Throws InvalidInputError on a missing or non-text "id", "filePath"
    // or "title", or a non-text optional; an unknown status reads as sent, a
    // missing or bad "createdAt" as now.
    static ShareRecord fromMap(const QJsonObject& map);
    static std::optional<ShareRecord> tryParse(const QString& json);
    ShareRecord copyWith(QString path, std::optional<ShareStatus> newStatus = std::nullopt) const;
};

} // namespace orvel
