// The cloud backup's upload queue against the local Dropbox servers: many
// small files (how long the event loop is held up, how many index writes
// the burst costs) and one 2 GB file (the memory the upload takes beyond
// the program's own, sampled while it runs). The store of the 2 GB file
// keeps only a running content hash, so its memory is not counted.
#include "bench_main.h"
#include "loop_gap_meter.h"

#include "core/preference_store.h"
#include "dropbox_test_server.h"
#include "services/cloud/cloud_backup_service.h"
#include "services/cloud/cloud_token_store.h"
#include "services/cloud/dropbox_provider.h"
#include "services/jobs/job_manager.h"
#include "services/library/library_service.h"
#include "services/library/storage_service.h"
#include "support/account/private_keyring.h"
#include "support/account/test_https_server.h"
#include "support/run_task.h"
#include "test_browser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Finds the VmRSS line of Linux's process status and takes its number: "VmRSS:   12345 kB" gives
// 12345. The result is 0 when the file cannot be opened or has no such line.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

// Listening on port 0 makes the system choose an unused port. The probe closes when the function
// returns, which leaves the number for the redirect address.
quint16 benchFreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

// Everything one run needs, in a temporary folder.
struct CloudBench {
    // The services hold raw pointers to the ones made before them, so the order of construction
    // matters. Connecting and then waiting for idle gets the work that sign-in sets off out of the
    // way before anything is measured.
    CloudBench()
    {
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("prefs")));
        storage = std::make_unique<StorageService>(StorageFolders::under(dir.filePath(QStringLiteral("home"))), prefs.get());
        runTask(storage->initialize());
        library = std::make_unique<LibraryService>(storage.get(), prefs.get());
        jobs = std::make_unique<JobManager>(prefs.get());
        jobs->setStorage(storage.get());
        tokens = std::make_unique<CloudTokenStore>(SecureStore(QStringLiteral("OrvelBench-cloud")));
        const QString redirect = QStringLiteral("http://127.0.0.1:%1/oauth").arg(benchFreePort());
        provider = std::make_unique<DropboxProvider>(tokens.get(), dropbox.settings(redirect), browser.launcher());
        CloudBackupService::Parts parts;
        parts.storage = storage.get();
        parts.library = library.get();
        parts.jobs = jobs.get();
        parts.providers = {provider.get()};
        parts.preferences = prefs.get();
        cloud = std::make_unique<CloudBackupService>(parts);
        runTask(CloudBackupService::connect(cloud.get(), provider.get()));
        runTask(CloudBackupService::whenIdle(cloud.get()));
    }
    // The index is flushed while the service is still connected. The service goes before the job
    // manager it points to, and the preferences are flushed last, after both are gone.
    ~CloudBench()
    {
        runTask(CloudBackupService::flushIndex(cloud.get()));
        runTask(CloudBackupService::disconnect(cloud.get()));
        cloud.reset();
        jobs.reset();
        runTask(prefs->flush());
    }
    QString lib(const QString& relative) const { return QDir(storage->libraryRoot()).filePath(relative); }

    // Members are destroyed in reverse order, so the folder, declared first, is removed after
    // everything that keeps files in it.
    QTemporaryDir dir;
    TestDropboxServer dropbox;
    TestBrowser browser;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<LibraryService> library;
    std::unique_ptr<JobManager> jobs;
    std::unique_ptr<CloudTokenStore> tokens;
    std::unique_ptr<DropboxProvider> provider;
    std::unique_ptr<CloudBackupService> cloud;
};

void BM_UploadManySmallFiles(benchmark::State& state)
{
    const int count = int(state.range(0));
    double longest = 0;
    double writesPerSecond = 0;
    int writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CloudBench bench;
        QDir().mkpath(bench.lib(QStringLiteral("PDFs")));
        QStringList files;
        for (int i = 0; i < count; ++i) {
            const QString file = bench.lib(QStringLiteral("PDFs/note-%1.txt").arg(i));
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            // Sizes and letters vary so that the files differ: number 100 is 515 bytes of 'w'. The
            // pair repeats only after 97 * 26 = 2522 files, so 1000 files have no two alike.
            out.write(QByteArray(512 + i % 97, char('a' + i % 26)));
            files << file;
        }
        // Connecting may already have written the index, so only the difference from this count
        // belongs to the burst.
        const int before = bench.cloud->indexWrites();
        orvel::bench::LoopGapMeter gaps;
        QElapsedTimer clock;
        state.ResumeTiming();
        clock.start();
        gaps.start();
        bench.cloud->enqueueAll(files);
        runTask(CloudBackupService::whenIdle(bench.cloud.get()), 600000);
        // Index writes still held back when the queue goes idle are forced out here, so they count
        // in both the time and the number of writes.
        runTask(CloudBackupService::flushIndex(bench.cloud.get()), 60000);
        gaps.stop();
        state.PauseTiming();
        longest = std::max(longest, gaps.longestMs());
        writes = bench.cloud->indexWrites() - before;
        // A run shorter than a second is rated as a full second: 5 writes in 0.2 s give 5 per
        // second, not 25.
        writesPerSecond = writes / std::max(1.0, clock.elapsed() / 1000.0);
        // The library is new for each iteration, so the index must hold exactly the files queued
        // here; any other number means the figures describe a different amount of work.
        if (bench.cloud->index().size() != count) {
            state.SkipWithError("not every file was recorded");
        }
        state.ResumeTiming();
    }
    state.counters["longest_loop_gap_ms"] = longest;
    state.counters["index_writes"] = writes;
    state.counters["index_writes_per_s"] = writesPerSecond;
}
BENCHMARK(BM_UploadManySmallFiles)->Arg(1000)->Unit(benchmark::kSecond)->Iterations(1);

// The store's half of a session upload that keeps no content: the Dropbox
// content hash (SHA-256 of the SHA-256 of each 4 MB block) as it streams in.
struct StreamedUpload {
    // Holds less than one full block between calls to add, while blockDigests grows by 32 bytes
    // per block: 2 GiB are 512 blocks and 16,384 bytes of digests.
    QByteArray pending;
    QByteArray blockDigests;
    qint64 size = 0;
    void add(const QByteArray& bytes)
    {
        pending.append(bytes);
        size += bytes.size();
        // A loop, because one body can complete several blocks: 10 MiB arriving at once give two
        // digests and leave 2 MiB pending.
        while (pending.size() >= 4 * 1024 * 1024) {
            blockDigests.append(QCryptographicHash::hash(pending.left(4 * 1024 * 1024), QCryptographicHash::Sha256));
            pending.remove(0, 4 * 1024 * 1024);
        }
    }
    // Only a remainder adds a last, shorter block, so a file of whole blocks gets no extra digest.
    // The pending bytes are cleared but the digests stay, so calling it again gives the same hash.
    QString finish()
    {
        if (!pending.isEmpty()) {
            blockDigests.append(QCryptographicHash::hash(pending, QCryptographicHash::Sha256));
            pending.clear();
        }
        return QString::fromLatin1(QCryptographicHash::hash(blockDigests, QCryptographicHash::Sha256).toHex());
    }
};

void BM_UploadLargeFile(benchmark::State& state)
{
    // range(0) is a 64-bit number, which matters here: 2048 MiB are 2,147,483,648 bytes, one more
    // than a 32-bit int can hold.
    const qint64 size = state.range(0) * 1024 * 1024;
    double grownMb = 0;
    double peakMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CloudBench bench;
        QDir().mkpath(bench.lib(QStringLiteral("Videos")));
        const QString file = bench.lib(QStringLiteral("Videos/big.bin"));
        {
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.resize(size); // sparse: read back as zeros, no disk
        }
        auto upload = std::make_shared<StreamedUpload>();
        // The lambda shares ownership of the upload state, so the state lives as long as the
        // handler does. Requests outside the upload session get no answer from here.
        bench.dropbox.intercept = [upload, size](const HttpRequest& request) -> std::optional<HttpAnswer> {
            if (!request.path.startsWith(QLatin1String("/2/files/upload_session"))) {
                return std::nullopt;
            }
            // The body is added before the step is told apart, since start, append and finish can
            // each carry content. The hash is right only if the bodies arrive in file order.
            upload->add(request.body);
            HttpAnswer answer;
            if (request.path.endsWith(QLatin1String("/start"))) {
                answer.body = R"({"session_id":"big"})";
            } else if (request.path.endsWith(QLatin1String("/append_v2"))) {
                answer.body = "null";
            } else {
                // The closing request is answered with the metadata of the stored file, its size
                // and hash computed from the bytes received. JSON numbers are doubles, which hold
                // a size of 2 GiB exactly.
                answer.body = QJsonDocument(QJsonObject{{QStringLiteral("name"), QStringLiteral("big.bin")},
                                                        {QStringLiteral("path_lower"), QStringLiteral("/orvel/videos/big.bin")},
                                                        {QStringLiteral("path_display"), QStringLiteral("/Orvel/Videos/big.bin")},
                                                        {QStringLiteral("id"), QStringLiteral("id:big")},
                                                        {QStringLiteral("size"), double(upload->size)},
                                                        {QStringLiteral("content_hash"), upload->finish()},
                                                        {QStringLiteral("rev"), QStringLiteral("015f0000000001")}})
                                  .toJson(QJsonDocument::Compact);
            }
            Q_UNUSED(size);
            return answer;
        };
        // Taken after the services, the server and the file are set up, so the growth leaves out
        // what they already occupied.
        const qint64 baseline = residentKb();
        qint64 peak = baseline;
        QTimer sampler;
        sampler.setInterval(20);
        // The sampler runs on the event loop and sees memory only when the loop gets control, so
        // one more sample is taken once the upload is over.
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentKb()); });
        state.ResumeTiming();
        sampler.start();
        bench.cloud->enqueue(file);
        runTask(CloudBackupService::whenIdle(bench.cloud.get()), 1800000);
        sampler.stop();
        state.PauseTiming();
        peak = std::max(peak, residentKb());
        grownMb = std::max(grownMb, (peak - baseline) / 1024.0);
        peakMb = std::max(peakMb, peak / 1024.0);
        // The index is looked up by the stored form of the path, so the absolute path has to be
        // converted first.
        if (!bench.cloud->entryFor(bench.storage->toStoredPath(file))) {
            state.SkipWithError("the large file was not recorded");
        }
        state.ResumeTiming();
    }
    state.counters["memory_growth_mb"] = grownMb;
    state.counters["peak_rss_mb"] = peakMb;
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_UploadLargeFile)->Arg(2048)->Unit(benchmark::kSecond)->Iterations(1);

// Made in beforeRun and deleted in afterRun, so it exists for the whole run that CloudBench
// objects sign in during.
PrivateKeyring* benchKeyring = nullptr;

} // namespace

// SetUp and TearDown are called by hand because no test framework drives the keyring fixture here.
orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain main(BenchApplication::core);
    // Sign-ins keep their tokens in a private Secret Service of this run.
    main.beforeRun = [] {
        benchKeyring = new PrivateKeyring;
        benchKeyring->SetUp();
    };
    main.afterRun = [] {
        benchKeyring->TearDown();
        delete benchKeyring;
    };
    return main;
}
