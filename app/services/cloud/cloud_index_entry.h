#pragma once
// The records of the cloud backup index: one uploaded document with the
// markup sidecars sent beside it, the overall and per-document backup
// states, and what restore and free-up report. The index file is a JSON
// array of entries in index order, its members in a fixed order, so it is
// written and read with OrderedJson. Plain values; any thread.
#include "services/markup/ordered_json.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace orvel {

enum class CloudSyncState { idle, uploading, upToDate, failed };
QString toString(CloudSyncState state); // "CloudSyncState.upToDate"

struct CloudExtraFile {
    QString relative; // beside the document, "/"-separated
    QString remoteId;
    qint64 size = 0;
    QString checksum;

    OrderedJson toJson() const;
    // Only objects with every field whose relative path stays beside the
    // document (not empty, not absolute, no ".." segment, no backslash).
    static std::optional<CloudExtraFile> fromJson(const OrderedJson& value);
    // Whether a relative sidecar path may be stored or followed.
    static bool isSafeRelative(const QString& relative);
    // Whether relative names one of the markup companions of the document
    // called documentName: "." + name + ".markup.json", "." + name +
    // ".markup-source.pdf", or a plain file name directly inside "." + name +
    // ".markup-images". Restore and free-up touch nothing else: an index
    // from the store is outside input.
    static bool isCompanionOf(const QString& documentName, const QString& relative);
};

struct CloudIndexEntry {
    QString providerId;
    QString remoteId;
    qint64 size = 0;
    QString checksum;
    qint64 uploadedAt = 0; // ms since the epoch
    qint64 modified = 0;   // the local file's, ms since the epoch
    QList<CloudExtraFile> extras;

    OrderedJson toJson(const QString& path) const;
    // (stored path, entry), or none for an element without the required
    // fields. Throws InvalidInputError when "uploadedAt" or "modified" holds
    // something other than a number or null: that ends a read.
    static std::optional<std::pair<QString, CloudIndexEntry>> fromJson(const OrderedJson& value);
};

using CloudIndexList = QList<std::pair<QString, CloudIndexEntry>>;

// Compact UTF-8 JSON array of the entries, in order.
QByteArray encodeCloudIndex(const CloudIndexList& entries);
// The decoded array, or none when the text is not JSON or not an array.
std::optional<OrderedJson> decodeCloudIndex(const QByteArray& text);

// One document that is only in the cloud.
struct CloudRestorable {
    QString path; // absolute, where it will be restored
    QString name;
    qint64 size = 0;
};

// What free-up and restore did.
struct FreeUpResult {
    int count = 0;
    qint64 bytes = 0;
};

// An earlier backup found in the connected store.
struct FoundCloudBackup {
    qint64 bytes = 0;
    int count = 0;
};

} // namespace orvel
