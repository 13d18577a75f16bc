/*
 * Turns a share record into JSON and back, for storage as one string per record. Writing goes
 * through a JSON object to compact text. Reading checks field by field and throws on bad data; the
 * text-level reader turns such a throw into an empty result, so a caller looping over many entries
 * can skip a damaged one. Paths pass through as they are, and converting them is left to the
 * caller.
 */
#include "services/library/share_record.h"

#include "core/invalid_input_error.h"

#include <QJsonDocument>

#include <stdexcept>

namespace orvel {

namespace {

QJsonValue shareOrNull(const std::optional<QString>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A missing key yields an undefined value, which is not a string either, so absence and a wrong
// type take the same throw. An empty string passes.
QString requiredText(const QJsonObject& map, const char* key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    if (!value.isString()) {
        throw InvalidInputError("share record without a text " + QString::fromUtf8(key));
    }
    return value.toString();
}

// Absent and null both read as none, which fits toMap writing null for most optionals but leaving
// userId out.
std::optional<QString> shareText(const QJsonObject& map, const char* key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw InvalidInputError("share record with a non-text " + QString::fromUtf8(key));
    }
    return value.toString();
}

} // namespace

QJsonObject ShareRecord::toMap() const
{
    QJsonObject map;
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("filePath"), filePath);
    map.insert(QStringLiteral("title"), title);
    map.insert(QStringLiteral("status"), toString(status));
    map.insert(QStringLiteral("recipientName"), shareOrNull(recipientName));
    map.insert(QStringLiteral("recipientEmail"), shareOrNull(recipientEmail));
    map.insert(QStringLiteral("note"), shareOrNull(note));
    map.insert(QStringLiteral("sourceId"), shareOrNull(sourceId));
    if (userId) {
        map.insert(QStringLiteral("userId"), *userId);
    }
    map.insert(QStringLiteral("createdAt"), createdAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    return map;
}

QString ShareRecord::toJson() const
{
    return QString::fromUtf8(QJsonDocument(toMap()).toJson(QJsonDocument::Compact));
}

ShareRecord ShareRecord::fromMap(const QJsonObject& map)
{
    ShareRecord record;
    record.id = requiredText(map, "id");
    record.filePath = requiredText(map, "filePath");
    record.title = requiredText(map, "title");
    record.status = shareStatusFromString(map.value(QStringLiteral("status")).toString()).value_or(ShareStatus::sent);
    record.recipientName = shareText(map, "recipientName");
    record.recipientEmail = shareText(map, "recipientEmail");
    record.note = shareText(map, "note");
    record.sourceId = shareText(map, "sourceId");
    record.userId = shareText(map, "userId");
    // A createdAt that is a number throws here like other non-text optionals, while a text that is
    // no date, such as "soon", gets through and falls back to the current time below.
    const std::optional<QString> created = shareText(map, "createdAt");
    QDateTime when;
    if (created) {
        // Only the date and clock digits are kept: a text ending in 14:07:09.250Z becomes
        // 14:07:09.250 local time, with no shift.
        when = QDateTime::fromString(*created, Qt::ISODateWithMs);
        if (when.isValid()) {
            // Stored without a zone: local time.
            when = QDateTime(when.date(), when.time());
        }
    }
    record.createdAt = when.isValid() ? when : QDateTime::currentDateTime();
    return record;
}

std::optional<ShareRecord> ShareRecord::tryParse(const QString& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isObject()) {
        return std::nullopt;
    }
    try {
        return fromMap(doc.object());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The path is always replaced, the status only when one is given. The id and title stay, so the
// title can differ from the new file name.
ShareRecord ShareRecord::copyWith(QString path, std::optional<ShareStatus> newStatus) const
{
    ShareRecord copy = *this;
    copy.filePath = std::move(path);
    if (newStatus) {
        copy.status = *newStatus;
    }
    return copy;
}

} // namespace orvel
