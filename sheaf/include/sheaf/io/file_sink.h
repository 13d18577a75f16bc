#pragma once
// A data sink writing into a file, created or truncated by create(). The
// caller closes it once the operation that wrote it has ended. Opening,
// writing and closing run on the file worker threads (fileIoPool), one step
// at a time per sink, so a slow disk never freezes the main thread. close()
// flushes, syncs the file to the disk and closes it, and fails when any of
// that fails: a sink that closed without an error holds every byte written.
// closeUnsynced() leaves the sync to the caller, who syncs a batch of files
// at once before relying on them. A whole output the engine has in a file
// on the same file system (takeFileHere) becomes the sink's file by a link
// and a rename over its path, with the sink's permissions, instead of being
// written again.
#include "sheaf/io/data_source.h"

#include <QString>

#include <memory>

namespace sheaf {

class FileSink : public DataSink {
public:
    // Opens path for writing; throws std::runtime_error when it cannot.
    static QCoro::Task<std::shared_ptr<FileSink>> create(QString path);
    static std::shared_ptr<FileSink> createNow(const QString& path);
    // Creates path, which must not exist yet (a staging file that no other
    // writer may share); throws std::runtime_error when it cannot.
    static QCoro::Task<std::shared_ptr<FileSink>> createNew(QString path);

    ~FileSink() override;

    QCoro::Task<void> write(QByteArray chunk) override;
    bool keepsChunks() const override { return false; }
    // Called on the engine's thread while no step of the sink runs (before
    // its first write); declines once anything was written.
    FileTake takeFileHere(const char* path, qint64 length) override;
    // Flushes, syncs and closes the first time; later calls do nothing.
    // Throws std::runtime_error when the file could not be completed.
    QCoro::Task<void> close();
    // The same without the sync to the disk.
    QCoro::Task<void> closeUnsynced();
    void closeNow();
    bool isClosed() const { return _closed; }
    QString path() const { return _path; }

    struct File;

private:
    explicit FileSink(QString path, std::shared_ptr<File> file);
    QCoro::Task<void> closeSynced(bool sync);
    QString _path;
    std::shared_ptr<File> _file;
    bool _closed = false;
};

} // namespace sheaf
