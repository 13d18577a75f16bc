/*
 * Turns backup index records into JSON and back, and decides which sidecar paths an entry may
 * name. Writing goes from encodeCloudIndex through each entry's toJson to its extras. Reading
 * takes two steps: decodeCloudIndex yields only the raw array, and the caller passes each element
 * to CloudIndexEntry::fromJson, which reads the extras in turn. Elements and extras with missing
 * or wrongly typed required fields come back as none, so one bad record need not cost the rest.
 * The functions share no state.
 */
#include "services/cloud/cloud_index_entry.h"

#include "core/checked_number.h"
#include "core/invalid_input_error.h"
#include "services/markup/markup_objects.h"

namespace orvel {

QString toString(CloudSyncState state)
{
    switch (state) {
    case CloudSyncState::idle: return QStringLiteral("CloudSyncState.idle");
    case CloudSyncState::uploading: return QStringLiteral("CloudSyncState.uploading");
    case CloudSyncState::upToDate: return QStringLiteral("CloudSyncState.upToDate");
    case CloudSyncState::failed: return QStringLiteral("CloudSyncState.failed");
    }
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // warn when a new state is not handled above.
    return {};
}

namespace {

// Absent and wrongly typed members both give null, so the readers below need one check for either.
const OrderedJson* textMember(const OrderedJson& object, const char* key)
{
    const OrderedJson* member = object.find(QString::fromLatin1(key));
    return member && member->isString() ? member : nullptr;
}

const OrderedJson* integerMember(const OrderedJson& object, const char* key)
{
    const OrderedJson* member = object.find(QString::fromLatin1(key));
    return member && member->isInteger() ? member : nullptr;
}

// A number as a whole number, 0 when absent or null; anything else is an
// error that ends the read.
qint64 indexTime(const OrderedJson& object, const char* key)
{
    const OrderedJson* member = object.find(QString::fromLatin1(key));
    if (!member || member->isNull()) {
        return 0;
    }
    if (!member->isNumber()) {
        throw InvalidInputError(QStringLiteral("cloud index: \"%1\" is not a number").arg(QString::fromLatin1(key)));
    }
    // Casting a double outside the qint64 range is undefined behaviour, so numbers not held as
    // integers go through saturatedInteger.
    return member->isInteger() ? member->toInteger() : saturatedInteger<qint64>(member->toDouble());
}

} // namespace

bool CloudExtraFile::isSafeRelative(const QString& relative)
{
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.contains(QLatin1Char('\\'))) {
        return false;
    }
    // Compares whole segments, so "a..b/c" passes while "a/../b" is refused.
    for (const QString& segment : relative.split(QLatin1Char('/'))) {
        if (segment == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

bool CloudExtraFile::isCompanionOf(const QString& documentName, const QString& relative)
{
    // With an empty name the stem would be a lone ".", and "..markup.json" would count as a
    // companion.
    if (documentName.isEmpty() || !isSafeRelative(relative)) {
        return false;
    }
    const QString stem = QLatin1Char('.') + documentName;
    if (relative == stem + QLatin1String(".markup.json") || relative == stem + QLatin1String(".markup-source.pdf")) {
        return true;
    }
    const QString images = stem + QLatin1String(".markup-images/");
    // For "a.pdf", ".a.pdf.markup-images/p1.png" leaves "p1.png" to be tested as a plain file
    // name. The slash at the end of images keeps a sibling such as ".a.pdf.markup-images2/p1.png"
    // from matching.
    return relative.startsWith(images) && ImageMarkup::isPlainFileName(relative.mid(images.size()));
}

OrderedJson CloudExtraFile::toJson() const
{
    return OrderedJson::object({
        {QStringLiteral("relative"), OrderedJson::string(relative)},
        {QStringLiteral("remoteId"), OrderedJson::string(remoteId)},
        {QStringLiteral("size"), OrderedJson::integer(size)},
        {QStringLiteral("checksum"), OrderedJson::string(checksum)},
    });
}

std::optional<CloudExtraFile> CloudExtraFile::fromJson(const OrderedJson& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const OrderedJson* relative = textMember(value, "relative");
    const OrderedJson* remoteId = textMember(value, "remoteId");
    const OrderedJson* checksum = textMember(value, "checksum");
    const OrderedJson* size = integerMember(value, "size");
    if (!relative || !remoteId || !checksum || !size) {
        return std::nullopt;
    }
    // Backslashes are refused too: the relative path is joined on any system.
    const QString text = relative->toString();
    if (!isSafeRelative(text)) {
        return std::nullopt;
    }
    // Filled by position, so this must follow the field order in the header; swapping two of the
    // text fields there would still compile and mix up their values.
    return CloudExtraFile{text, remoteId->toString(), size->toInteger(), checksum->toString()};
}

// The entry does not hold its own stored path, so the caller supplies it; fromJson hands it back
// as the first of the pair.
OrderedJson CloudIndexEntry::toJson(const QString& path) const
{
    OrderedJsonMembers members{
        {QStringLiteral("path"), OrderedJson::string(path)},
        {QStringLiteral("providerId"), OrderedJson::string(providerId)},
        {QStringLiteral("remoteId"), OrderedJson::string(remoteId)},
        {QStringLiteral("size"), OrderedJson::integer(size)},
        {QStringLiteral("checksum"), OrderedJson::string(checksum)},
        {QStringLiteral("uploadedAt"), OrderedJson::integer(uploadedAt)},
        {QStringLiteral("modified"), OrderedJson::integer(modified)},
    };
    // Left out when empty; fromJson reads a missing member as an empty list, so nothing is lost.
    if (!extras.isEmpty()) {
        QList<OrderedJson> items;
        for (const CloudExtraFile& extra : extras) {
            items << extra.toJson();
        }
        members.append({QStringLiteral("extras"), OrderedJson::array(items)});
    }
    return OrderedJson::object(members);
}

std::optional<std::pair<QString, CloudIndexEntry>> CloudIndexEntry::fromJson(const OrderedJson& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const OrderedJson* path = textMember(value, "path");
    const OrderedJson* providerId = textMember(value, "providerId");
    const OrderedJson* remoteId = textMember(value, "remoteId");
    const OrderedJson* checksum = textMember(value, "checksum");
    const OrderedJson* size = integerMember(value, "size");
    // Tested before the times are read: an element lacking a required field is passed over as none
    // even if its "uploadedAt" is text, which in a complete element throws.
    if (!path || !providerId || !remoteId || !checksum || !size) {
        return std::nullopt;
    }
    CloudIndexEntry entry;
    entry.providerId = providerId->toString();
    entry.remoteId = remoteId->toString();
    entry.checksum = checksum->toString();
    entry.size = size->toInteger();
    entry.uploadedAt = indexTime(value, "uploadedAt");
    entry.modified = indexTime(value, "modified");
    if (const OrderedJson* extras = value.find(QStringLiteral("extras")); extras && extras->isArray()) {
        for (const OrderedJson& item : extras->items()) {
            // An unusable extra is dropped alone and the document's entry stays, so writing that
            // entry again leaves the extra out.
            if (auto extra = CloudExtraFile::fromJson(item)) {
                entry.extras << *extra;
            }
        }
    }
    return std::make_pair(path->toString(), entry);
}

QByteArray encodeCloudIndex(const CloudIndexList& entries)
{
    QList<OrderedJson> items;
    items.reserve(entries.size());
    for (const auto& [path, entry] : entries) {
        items << entry.toJson(path);
    }
    return OrderedJson::array(items).serialize();
}

std::optional<OrderedJson> decodeCloudIndex(const QByteArray& text)
{
    try {
        OrderedJson value = OrderedJson::parse(text);
        if (!value.isArray()) {
            return std::nullopt;
        }
        // Elements are still unchecked here; an array of numbers decodes, and fromJson then gives
        // none for each.
        return value;
    } catch (const JsonSyntaxError&) {
        return std::nullopt;
    }
}

} // namespace orvel
