// One page operation of the PDF service as a process of its own, for the
// benchmarks that time and measure it as a whole process beside qpdf and
// mutool (each a process too):
//
//   page_ops_process FOLDER split INPUT [PAGES_PER_FILE]
//   page_ops_process FOLDER rotate INPUT
//   page_ops_process FOLDER extract INPUT PAGE_COUNT   (every other page, from the first)
//   page_ops_process FOLDER merge INPUT INPUT...
//   page_ops_process FOLDER compress INPUT   (at the tool's default quality)
//
// FOLDER holds the library the outputs go into (made when missing); the
// outputs' paths are printed one a line. Exits 1 with the error on failure.
#include "core/orvel_error.h"
#include "core/preference_store.h"
#include "services/image/image_service.h"
#include "services/library/storage_service.h"
#include "services/pdf/pdf_service.h"

#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {

using namespace orvel;

constexpr int hour = 3600 * 1000;

QStringList run(PdfService& service, const QStringList& args)
{
    const QString op = args.at(0);
    const QString input = args.value(1);
    if (op == QLatin1String("split")) {
        const int per = args.size() > 2 ? args.at(2).toInt() : 1;
        return orvel::testing::runTask(service.split(
                                           input, [](JobProgress) {}, per, JobContext()),
                                       hour);
    }
    if (op == QLatin1String("rotate")) {
        return {orvel::testing::runTask(service.rotate(input, 90, std::nullopt, JobContext()), hour)};
    }
    if (op == QLatin1String("extract")) {
        QList<int> odd;
        for (int i = 0; i < args.value(2).toInt(); i += 2) {
            odd.append(i);
        }
        return {orvel::testing::runTask(service.extractPages(input, odd, QStringLiteral("odd"), JobContext()), hour)};
    }
    if (op == QLatin1String("merge")) {
        return {orvel::testing::runTask(service.merge(args.mid(1), JobContext()), hour)};
    }
    if (op == QLatin1String("compress")) {
        return {orvel::testing::runTask(service.compress(input, 60, JobContext()), hour).file};
    }
    throw std::runtime_error("unknown operation");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: page_ops_process FOLDER split|rotate|extract|merge|compress INPUT...\n");
        return 2;
    }
    const QString folder = args.at(0);
    QDir().mkpath(folder);
    try {
        PreferenceStore prefs(QDir(folder).filePath(QStringLiteral("prefs")));
        StorageService storage(StorageFolders::under(folder), &prefs);
        orvel::testing::runTask([](StorageService* s) -> QCoro::Task<bool> {
            co_await s->initialize();
            co_return true;
        }(&storage));
        ImageService images(&storage);
        PdfService service(&storage, &images);
        for (const QString& out : run(service, args.mid(1))) {
            std::printf("%s\n", QFile::encodeName(out).constData());
        }
    } catch (const OrvelError& error) {
        std::fprintf(stderr, "failed: %s\n", error.message().toUtf8().constData());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
