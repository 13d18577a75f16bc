/*
 * Gives each test an initialized storage service over its own temporary folder, and flushes the
 * preferences before that folder goes.
 */
#pragma once
// A storage service (and preference store) rooted in a temporary folder.
#include "core/preference_store.h"
#include "services/library/storage_service.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace orvel::testing {

class StorageTest : public TempDirTest {
protected:
    void SetUp() override
    {
        prefs = std::make_unique<PreferenceStore>(path("prefs"));
        storage = std::make_unique<StorageService>(StorageFolders::under(tempDir.path()), prefs.get());
        runTask(storage->initialize());
    }
    void TearDown() override { runTask(prefs->flush()); }

    QString lib(const QString& relative) const { return QDir(storage->libraryRoot()).filePath(relative); }

    static void touch(const QString& file, const QByteArray& bytes = "x")
    {
        // Opening a file for writing does not create missing parent folders.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }

    // Declared before storage, so destroyed after it: storage is given a bare pointer to this
    // store.
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<StorageService> storage;
};

} // namespace orvel::testing
