// One compression as a whole process, as the compress screen runs it:
// `compress_driver IN OUT [QUALITY]` compresses IN through the PDF service at
// QUALITY (default 60, the screen's), checks included, and writes the result
// to OUT. It exits 0 when OUT was written, else 1 with the reason on stderr
// (a file that cannot shrink too). compress_bench runs it
// beside Ghostscript, so that both are timed and measured from exec to exit.
#include "core/preference_store.h"
#include "services/image/image_service.h"
#include "services/library/storage_service.h"
#include "services/pdf/pdf_service.h"

#include "support/run_task.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: compress_driver IN OUT [QUALITY]\n");
        return 1;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    const int quality = argc > 3 ? std::atoi(argv[3]) : 60;
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "compress_driver: no temporary folder\n");
        return 1;
    }
    int status = 1;
    try {
        orvel::PreferenceStore prefs(home.filePath(QStringLiteral("prefs")));
        orvel::StorageService storage(orvel::StorageFolders::under(home.path()), &prefs);
        orvel::testing::runTask([](orvel::StorageService* s) -> QCoro::Task<bool> {
            co_await s->initialize();
            co_return true;
        }(&storage));
        orvel::ImageService images(&storage);
        orvel::PdfService service(&storage, &images);
        const orvel::SizeChange change =
            orvel::testing::runTask(service.compress(input, quality, orvel::JobContext()), 3600000);
        QFile::remove(output);
        status = QFile::rename(change.file, output) || QFile::copy(change.file, output) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "compress_driver: %s\n", error.what());
    }
    return status;
}
