/*
 * Keeps diagnostic context in memory: a bounded trail of breadcrumbs and a map of keys. The open
 * tool lives in that map under "tool_id", which opening and closing a tool write through setKeys
 * and openToolName reads back.
 */
#include "services/platform/firebase_service.h"

namespace orvel {

namespace {
constexpr int maxKeptCrumbs = 200;
}

void FirebaseService::breadcrumb(const QString& text)
{
    _breadcrumbs.append(text);
    if (_breadcrumbs.size() > maxKeptCrumbs) {
        _breadcrumbs.removeFirst();
    }
}

void FirebaseService::toolOpened(const QString& name)
{
    setKeys({{QStringLiteral("tool_id"), name}});
    breadcrumb(QStringLiteral("tool opened: ") + name);
}

void FirebaseService::toolClosed(const std::optional<QString>& previous)
{
    // Closing a tool restores the one before it, or stores "none" when there was none.
    setKeys({{QStringLiteral("tool_id"), previous.value_or(QStringLiteral("none"))}});
}

std::optional<QString> FirebaseService::openToolName() const
{
    const QString value = _keys.value(QStringLiteral("tool_id")).toString();
    // A key never set reads as an empty string, so it too means no open tool.
    if (value.isEmpty() || value == QLatin1String("none")) {
        return std::nullopt;
    }
    return value;
}

void FirebaseService::setKeys(const QVariantMap& keys)
{
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        // Values of other types are skipped, leaving an earlier value of that key in place.
        switch (it.value().typeId()) {
        case QMetaType::QString:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Bool:
            _keys.insert(it.key(), it.value());
            break;
        default:
            break;
        }
    }
}

} // namespace orvel
