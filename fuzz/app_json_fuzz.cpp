// libFuzzer target: the program's own JSON files as their readers take them.
// The first byte picks the reader, the rest is the file's text: the
// preference store (from its file in a temporary folder), the tool usage
// ranking (a preference value), the job history's entries, the documents
// index and one share record.
#include "core/preference_store.h"
#include "services/jobs/job.h"
#include "services/library/doc_entry.h"
#include "services/library/share_record.h"
#include "services/platform/tool_usage_service.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

QTemporaryDir* folder = nullptr;

void writePreferences(const QByteArray& bytes)
{
    QFile file(QDir(folder->path()).filePath(QStringLiteral("preferences.json")));
    (void)file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

void readPreferences(const QByteArray& text)
{
    writePreferences(text);
    orvel::PreferenceStore store(folder->path());
    for (const QString& key : store.keys()) {
        store.getString(key);
        store.getInt(key);
        store.getDouble(key);
        store.getBool(key);
        store.getStringList(key);
    }
}

void readToolUsage(const QByteArray& text)
{
    QJsonObject values;
    values.insert(QString::fromLatin1(orvel::ToolUsageService::preferenceKey), QString::fromUtf8(text));
    writePreferences(QJsonDocument(values).toJson());
    orvel::PreferenceStore store(folder->path());
    orvel::ToolUsageService usage(&store, [] { return qint64(1700000000000); });
    usage.load(); // reads synchronously
    usage.recent();
}

QJsonArray arrayOf(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).array();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    folder = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArray text(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 5) {
    case 0:
        readPreferences(text);
        break;
    case 1:
        readToolUsage(text);
        break;
    case 2:
        for (const QJsonValue& entry : arrayOf(text)) {
            try {
                orvel::Job::fromJson(entry.toObject(), [](const QString& path) { return path; });
            } catch (const std::exception&) {
            }
        }
        break;
    case 3:
        for (const QJsonValue& entry : arrayOf(text)) {
            try {
                orvel::DocEntry::fromJson(entry);
            } catch (const std::exception&) {
            }
        }
        break;
    default:
        orvel::ShareRecord::tryParse(QString::fromUtf8(text));
        break;
    }
    return 0;
}
