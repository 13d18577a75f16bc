// The runner of outside programs, with small shell and Python programs as
// the children: what it keeps of their output and how their limits end them.
#include "convert/external_tool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

using orvel::engine::runTool;
using orvel::engine::TempFolder;
using orvel::engine::ToolError;
using orvel::engine::ToolLimits;
using orvel::engine::ToolResult;

namespace {

ToolLimits testLimits()
{
    ToolLimits limits;
    limits.timeoutSeconds = 120;
    limits.cpuSeconds = 60;
    limits.addressSpaceBytes = 256ull << 20;
    limits.outputTailBytes = 2000;
    return limits;
}

qint64 largestFileIn(const std::string& folder)
{
    qint64 largest = 0;
    QDirIterator it(QString::fromStdString(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        largest = std::max(largest, QFileInfo(it.next()).size());
    return largest;
}

} // namespace

TEST(ExternalToolTest, FloodOfOutputKeepsOnlyItsEnd)
{
    TempFolder work;
    // 50 MB of output, then the line a failure report needs.
    const ToolResult run
        = runTool("/bin/sh", {"-c", "head -c 50000000 /dev/zero | tr '\\0' x; echo; echo the last words of the run"},
            work.path(), nullptr, testLimits());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_LE(run.output.size(), 2000u);
    EXPECT_TRUE(run.output.ends_with("x\nthe last words of the run\n")) << run.output.substr(run.output.size() - 60);
    EXPECT_TRUE(run.stopReason.empty()) << run.stopReason;
    // Nothing of the flood is kept on disk either.
    EXPECT_LT(largestFileIn(work.path()), 64 * 1024);
}

TEST(ExternalToolTest, ChildrenEndClearlyAtTheirLimits)
{
    const std::optional<QString> python = [] {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("python3"));
        return found.isEmpty() ? std::nullopt : std::optional<QString>(found);
    }();
    if (!python)
        GTEST_SKIP() << "python3 is not installed";
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        int cpuSeconds;
        // Thrown by the runner, or else found in what a caller reports.
        const char* thrown;
        const char* reported;
        int exitCode;
    };
    const std::string py = python->toStdString();
    const Case cases[] = {
        {"busy past its processor time", "/bin/sh", {"-c", "while :; do :; done"}, 1, "1 s of processor time", "", 0},
        {"allocating past its address space", py, {"-c", "b = bytearray(1 << 30)"}, 60, nullptr, "MemoryError", 1},
        {"allocating within its address space", py, {"-c", "b = bytearray(64 << 20); print('kept', len(b))"}, 60,
            nullptr, "kept 67108864", 0},
        // How a native program that fails to allocate usually ends.
        {"crashing", "/bin/sh", {"-c", "kill -SEGV $$"}, 60, nullptr,
            "ended abnormally (signal 11), as it does when "
            "it needs more than the 256 MB of memory",
            -1},
        // The office suite's launcher passes a crash on as its exit status.
        {"crashing behind a launcher", "/bin/sh", {"-c", "/bin/sh -c 'kill -SEGV $$'; exit $?"}, 60, nullptr,
            "ended abnormally (signal 11)", 139},
    };
    for (const Case& c : cases) {
        TempFolder work;
        ToolLimits limits = testLimits();
        limits.cpuSeconds = c.cpuSeconds;
        if (c.thrown) {
            try {
                runTool(c.program, c.args, work.path(), nullptr, limits);
                ADD_FAILURE() << c.name << ": no error";
            } catch (const ToolError& e) {
                EXPECT_NE(std::string(e.what()).find(c.thrown), std::string::npos) << c.name << ": " << e.what();
            }
            continue;
        }
        const ToolResult run = runTool(c.program, c.args, work.path(), nullptr, limits);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_NE(run.failure().find(c.reported), std::string::npos) << c.name << ": " << run.failure();
    }
}

TEST(ExternalToolTest, ProgramThatCannotStartIsNamed)
{
    TempFolder work;
    try {
        runTool("/nonexistent/tool", {}, work.path(), nullptr, testLimits());
        ADD_FAILURE() << "no error";
    } catch (const ToolError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot start /nonexistent/tool"), std::string::npos) << e.what();
    }
}

// A program started for a conversion ends when the process that started it
// dies mid-run (the office suite would otherwise keep converting for nobody).
TEST(ExternalToolTest, ChildDiesWithItsParent)
{
    TempFolder work;
    const std::string pidFile = work.path() + "/child.pid";
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        try {
            runTool("/bin/sh", {"-c", "echo $$ > " + pidFile + ".tmp && mv " + pidFile + ".tmp " + pidFile + " && exec sleep 600"},
                work.path(), nullptr, testLimits());
        } catch (...) {
        }
        ::_exit(0);
    }
    pid_t child = 0;
    for (int i = 0; i < 3000 && child == 0; ++i) {
        QFile file(QString::fromStdString(pidFile));
        if (file.open(QIODevice::ReadOnly))
            child = static_cast<pid_t>(file.readAll().trimmed().toLong());
        else
            ::usleep(10000);
    }
    ASSERT_GT(child, 0);
    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    // Gone, or a zombie waiting for whoever adopted it.
    const auto alive = [child] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        return close >= 0 && close + 2 < text.size() && text[close + 2] != 'Z';
    };
    bool lived = alive();
    for (int i = 0; i < 3000 && lived; ++i) {
        ::usleep(10000);
        lived = alive();
    }
    EXPECT_FALSE(lived);
    if (lived)
        ::kill(child, SIGKILL);
}
