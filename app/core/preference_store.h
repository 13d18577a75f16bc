#pragma once
// The key-value preference store: one JSON object in a file in the private
// application-data folder.
//
// Reads are synchronous and served from memory. Every change updates memory at
// once and then replaces the file atomically (hidden ".part" sibling, flushed,
// renamed over) on one serial background writer, so writes of this process
// never interleave and always land in the order they were made.
//
// The file never grows past what a start reads back: a change that would make
// it larger than maxFileBytes is refused with AppException preferencesFull
// (raised when the task is awaited) and leaves memory and file as they were.
// A file that cannot be parsed is moved aside with the suffix ".damaged" and
// the store starts empty. A larger file (written before the cap held) is moved
// aside too, but the store starts with what a bounded scan of it keeps: its
// entries in file order while they fit within maxFileBytes, any entry that
// would pass it left out. Main thread only.
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QThreadPool;

namespace orvel {

class PreferenceStore : public QObject {
    Q_OBJECT
public:
    static constexpr const char* fileName = "preferences.json";
    // Far above what settings, job history, recent files and share records
    // come to; the values stored here are bounded by it as well.
    static constexpr qint64 maxFileBytes = 8ll * 1024 * 1024;
    // A file above this is not scanned for entries at all.
    static constexpr qint64 maxScannedBytes = 8 * maxFileBytes;

    // folder: where the file lives; empty means the platform's private
    // application-data folder.
    explicit PreferenceStore(QString folder = {}, QObject* parent = nullptr);
    ~PreferenceStore() override;

    QString filePath() const { return _filePath; }

    bool contains(const QString& key) const;
    QStringList keys() const;

    std::optional<QString> getString(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    // Each resolves to whether the file was written; a change past the cap
    // fails with AppException preferencesFull instead.
    QCoro::Task<bool> setString(QString key, QString value);
    QCoro::Task<bool> setInt(QString key, qint64 value);
    QCoro::Task<bool> setDouble(QString key, double value);
    QCoro::Task<bool> setBool(QString key, bool value);
    QCoro::Task<bool> setStringList(QString key, QStringList value);
    QCoro::Task<bool> remove(QString key);
    QCoro::Task<bool> clear();

    // Resolves once every write started so far has finished.
    QCoro::Task<void> flush();

    static QString defaultFolder();

signals:
    void changed(const QString& key);

private:
    void load();
    void setAside();
    QCoro::Task<bool> put(QString key, QJsonValue value);
    QCoro::Task<bool> persist(QString key, QByteArray bytes);

    QString _filePath;
    QJsonObject _values;
    std::unique_ptr<QThreadPool> _writer;
};

// Writes bytes to path through a hidden ".part" sibling of its own
// (uniqueStagingPath, made as a new file) that is flushed to disk and renamed
// over the target; the target is never left half-written. Safe to
// call from any thread. A mode with no bits for group and others (the
// default, for private state) is the file's exact mode, and missing folders
// on the way are made private (makePrivateFolder); a wider mode is taken
// less the process's umask. On failure errno tells the step that failed.
// The program's whole-file writes of bytes in memory go through here.
bool replaceFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr, int mode = 0600);

} // namespace orvel
