#pragma once
// Real services over a temporary folder whose library holds the Documents
// and PDFs folders: what the library screen benchmarks fill with files. The
// job history is written out before the folder goes. A benchmark that types
// into a screen starts past the legal card and the tour, as a user must.
#include "app/window_gates.h"
#include "scope/app_services.h"
#include "services/jobs/job_manager.h"
#include "services/library/storage_service.h"
#include "support/offline_addresses.h"
#include "support/run_task.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace orvel::bench {

struct LibraryBenchServices {
    QTemporaryDir dir;
    std::unique_ptr<AppServices> services;

    explicit LibraryBenchServices(bool pastTheGates = false)
    {
        AppServicesOptions o;
        o.preferencesFolder = dir.filePath(QStringLiteral("private"));
        o.folders = StorageFolders::under(dir.path());
        o.backendUrl = orvel::testing::closedBackendUrl();
        if (pastTheGates) {
            orvel::testing::passTheGates(o);
        }
        services = std::make_unique<AppServices>(o);
        orvel::testing::runTask(services->initialize());
        const QString root = services->storage()->libraryRoot();
        QDir().mkpath(root + QStringLiteral("/Documents"));
        QDir().mkpath(root + QStringLiteral("/PDFs"));
    }
    ~LibraryBenchServices() { orvel::testing::runTask(services->jobs()->flushHistory()); }

    // Writes bytes to the library file at relative, last changed at modified.
    void writeFile(const QString& relative, const QByteArray& bytes, const QDateTime& modified)
    {
        QFile f(services->storage()->libraryRoot() + relative);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.flush();
        f.setFileTime(modified, QFileDevice::FileModificationTime);
    }
};

} // namespace orvel::bench
