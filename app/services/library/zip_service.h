#pragma once
// Packs library files into one ZIP archive (a new output in "Exports",
// recorded in the job it is made for). Entries are flat, named after the files'
// base names made unique inside the archive; no entry name can reach outside
// the archive root. A failed or cancelled zip leaves no archive behind.
#include "services/jobs/job_context.h"
#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace orvel {

class StorageService;

class ZipService {
public:
    explicit ZipService(StorageService* storage) : _storage(storage) {}

    // job: the job the archive is made for, if any (cancelled between files).
    JobTask<QString> zip(QStringList files, QString name, JobContext job = {});

    // The entry name for a file's base name: separators, drive colons and
    // control characters replaced, never "." or "..".
    static QString entryName(const QString& baseName);

private:
    StorageService* _storage;
};

} // namespace orvel
