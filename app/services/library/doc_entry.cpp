/*
 * Turns document entries into compact JSON and back, and derives an entry's search form and group
 * from its name. Reading is strict in two grades: a value that lacks the basic members yields
 * none, while a malformed optional member throws.
 */
#include "services/library/doc_entry.h"

#include "core/invalid_input_error.h"
#include "services/library/search_fold.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvel {

const QString& DocEntry::searchName() const
{
    // Folded on first use and then kept; copies of the entry carry the result along. The name must
    // not change after that, or the cached form goes stale.
    if (!_searchName) {
        _searchName = foldForSearch(name);
    }
    return *_searchName;
}

DocGroup docGroupOf(DocumentType type)
{
    switch (type) {
    case DocumentType::pdf:
        return DocGroup::pdf;
    case DocumentType::docx:
    case DocumentType::doc:
    case DocumentType::odt:
    case DocumentType::rtf:
        return DocGroup::word;
    case DocumentType::xlsx:
    case DocumentType::xls:
    case DocumentType::ods:
    case DocumentType::csv:
        return DocGroup::excel;
    case DocumentType::pptx:
    case DocumentType::ppt:
    case DocumentType::odp:
        return DocGroup::powerpoint;
    default:
        return DocGroup::other;
    }
}

DocGroup DocEntry::group() const
{
    return docGroupOf(type());
}

bool DocEntry::isUri() const
{
    return location.startsWith(QLatin1String("content://")) || location.startsWith(QLatin1String("iosfolder:"));
}

QJsonObject DocEntry::toJson() const
{
    // Insertion order is not kept by QJsonObject; readers go by name.
    return QJsonObject{{QStringLiteral("n"), name},
                       {QStringLiteral("l"), location},
                       {QStringLiteral("s"), static_cast<int>(source)},
                       {QStringLiteral("z"), size},
                       {QStringLiteral("m"), modified},
                       {QStringLiteral("w"), place}};
}

namespace {

qint64 optionalNumber(const QJsonObject& map, const char* key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        return 0;
    }
    if (!value.isDouble()) {
        throw InvalidInputError("entry member \"" + QString::fromUtf8(key) + "\" is not a number");
    }
    // Fractions are cut toward zero: 12.9 becomes 12.
    const double number = std::trunc(value.toDouble());
    // Out-of-range numbers are clamped rather than overflowing the cast.
    constexpr double limit = 9.0e18;
    // Casting a double outside the range of qint64 is undefined. The limit lies a little below
    // 2^63, about 9.22e18, so that the clamped value fits.
    return static_cast<qint64>(std::clamp(number, -limit, limit));
}

} // namespace

std::optional<DocEntry> DocEntry::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject map = value.toObject();
    const QJsonValue n = map.value(QLatin1String("n"));
    const QJsonValue l = map.value(QLatin1String("l"));
    const QJsonValue s = map.value(QLatin1String("s"));
    if (!n.isString() || !l.isString() || !s.isDouble()) {
        return std::nullopt;
    }
    const double sourceIndex = s.toDouble();
    // The upper bound is the index of DocSource::recent, the last enumerator, and must grow with
    // the enum. 1.5 and 5 are both refused before the cast.
    if (sourceIndex != std::trunc(sourceIndex) || sourceIndex < 0 || sourceIndex > 4) {
        return std::nullopt;
    }
    DocEntry entry;
    entry.name = n.toString();
    entry.location = l.toString();
    entry.source = static_cast<DocSource>(static_cast<int>(sourceIndex));
    entry.size = optionalNumber(map, "z");
    entry.modified = optionalNumber(map, "m");
    const QJsonValue w = map.value(QLatin1String("w"));
    if (!w.isUndefined() && !w.isNull()) {
        if (!w.isString()) {
            throw InvalidInputError("entry member \"w\" is not a text");
        }
        entry.place = w.toString();
    }
    return entry;
}

} // namespace orvel
