// The application's call at start: through the engine library, the folders
// ended engine processes left in the temporary folder go, others stay.
#include "sheaf/ops/converter_folders.h"

#include "ffi/engine_entry_points.h"
#include "ffi/engine_library.h"

#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using orvel::testing::runTask;

namespace {

class StaleConverterFolders : public orvel::testing::TempDirTest {
protected:
    void SetUp() override
    {
        _before = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tempDir.path()));
    }
    void TearDown() override
    {
        if (_before.isNull()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", _before);
        }
    }

    // A process id that surely runs no longer: a child that has been reaped.
    static qint64 endedProcess()
    {
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return child;
    }

private:
    QByteArray _before;
};

} // namespace

TEST_F(StaleConverterFolders, TheEngineRemovesThoseOfEndedProcessesOnly)
{
    const QString ended = QStringLiteral("orvel-engine-%1-a1b2c3").arg(endedProcess());
    const QString running = QStringLiteral("orvel-engine-%1-d4e5f6").arg(::getpid());
    QDir base(tempDir.path());
    ASSERT_TRUE(base.mkpath(ended + QStringLiteral("/run-1/profile")));
    ASSERT_TRUE(base.mkpath(running));

    EXPECT_EQ(runTask(sheaf::removeStaleConverterFolders()), 1);

    EXPECT_FALSE(base.exists(ended));
    EXPECT_TRUE(base.exists(running));
}

// The start's tidy-up loads the engine on a worker while the main thread may
// look up entry points: each load finds the one library, and the folders are
// removed.
TEST_F(StaleConverterFolders, WorkersAndTheMainThreadLoadOneEngine)
{
    sheaf::resetEngineBindings();
    const QString library = sheaf::engineLibraryPath();
    std::vector<void*> found(8, nullptr);
    std::vector<std::thread> workers;
    for (size_t i = 0; i < found.size(); ++i) {
        workers.emplace_back([&found, i, library] { found[i] = sheaf::lookupEngineSymbolFrom(library, "lane_spawn"); });
    }
    void* onMain = sheaf::lookupEngineSymbol("lane_spawn");
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (void* address : found) {
        EXPECT_EQ(address, onMain);
    }

    // Loaded first by the worker of the tidy-up.
    sheaf::resetEngineBindings();
    const QString ended = QStringLiteral("orvel-engine-%1-a1b2c3").arg(endedProcess());
    QDir base(tempDir.path());
    ASSERT_TRUE(base.mkpath(ended));
    EXPECT_EQ(runTask(sheaf::removeStaleConverterFolders()), 1);
    EXPECT_FALSE(base.exists(ended));
}
