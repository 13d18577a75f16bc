#include "services/platform/crash_reporter.h"

namespace orvel {

namespace {
constexpr int maxKept = 200;
}

void FirebaseService::breadcrumb(const QString& text)
{
    _breadcrumbs.append(text);
    if (_breadcrumbs.size() > maxKept) {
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
    setKeys({{QStringLiteral("tool_id"), previous.value_or(QStringLiteral("none"))}});
}

std::optional<QString> FirebaseService::openToolName() const
{
    const QString value = _keys.value(QStringLiteral("tool_id")).toString();
    if (value.isEmpty() || value == QLatin1String("none")) {
        return std::nullopt;
    }
    return value;
}

void FirebaseService::setKeys(const QVariantMap& keys)
{
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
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

void CrashReporter::report(const QString& errorType, const QString& error, const QString& stack, bool fatal)
{
    _reports.append(Report{errorType, error.left(2000), stack.left(20000), fatal});
    if (_reports.size() > maxKept) {
        _reports.removeFirst();
    }
}

} // namespace orvel
