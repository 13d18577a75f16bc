// The runner of outside programs, with small shell and Python programs as
// the children: what it keeps of their output and how their limits end them.
#include "convert/external_tool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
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
// dies mid-run (the office suite would otherwise keep converting for nobody),
// also one that ignores the signal a polite end would send (as the office
// suite's launcher may).
TEST(ExternalToolTest, ChildDiesWithItsParent)
{
    struct Case {
        const char* name;
        const char* setup;
    };
    const Case cases[] = {
        {"plain", ""},
        {"ignoring TERM", "trap '' TERM && "},
    };
    for (const Case& c : cases) {
        TempFolder work;
        const std::string pidFile = work.path() + "/child.pid";
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            try {
                runTool("/bin/sh",
                    {"-c", std::string(c.setup) + "echo $$ > " + pidFile + ".tmp && mv " + pidFile + ".tmp " + pidFile
                            + " && exec sleep 600"},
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
        ASSERT_GT(child, 0) << c.name;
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
        EXPECT_FALSE(lived) << c.name;
        if (lived)
            ::kill(child, SIGKILL);
    }
}

namespace {

// A bubblewrap that passes the trial run and fails every real one, as one
// does when the namespaces it needs run out.
QString writeBrokenBwrap(const QString& folder)
{
    const QString path = folder + QStringLiteral("/bwrap");
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\ncase \"$*\" in *'-- /usr/bin/true '*|*'-- /usr/bin/true') exit 0;; esac\n"
                 "echo 'bwrap: setting up uid map: Permission denied' >&2\nexit 1\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

// What a sandboxed program can reach: its working folder, not the files of
// the machine beside it, not the network, not the session's handles, which
// no program of the runner gets.
TEST(ExternalToolTest, SandboxedProgramSeesOnlyItsFolder)
{
    if (!orvel::engine::sandboxAvailable())
        GTEST_FAIL() << "bubblewrap cannot start its sandbox here";
    QTemporaryDir outside;
    QFile secret(outside.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("private");
    secret.close();
    // A listening port on the loopback, which a plain run reaches.
    const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 8), 0);
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length), 0);
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "SSH_AUTH_SOCK", "DISPLAY", "WAYLAND_DISPLAY"})
        ::setenv(name, "unix:path=/run/user/1000/handle", 1);
    const std::string script = "cd \"$1\" && echo made > inside.txt; for f in \"$2\" /run/user /root/. /home/*/.; do "
                               "test -e \"$f\" && echo \"seen $f\"; done; "
                               "(echo > /dev/tcp/127.0.0.1/$3) 2>/dev/null && echo reached; "
                               // Only the handles: the run keeps the last 2000 bytes of its
                               // output, which a large environment would fill.
                               "env | grep -E '^(DBUS_SESSION_BUS_ADDRESS|SSH_AUTH_SOCK|DISPLAY|WAYLAND_DISPLAY)=' || true";
    for (const bool sandboxed : {true, false}) {
        TempFolder work;
        ToolLimits limits = testLimits();
        limits.sandbox.enabled = sandboxed;
        const ToolResult run = runTool("/bin/bash",
            {"-c", script, "sh", work.path(), secret.fileName().toStdString(), std::to_string(ntohs(address.sin_port))},
            work.path(), nullptr, limits);
        const std::string name = sandboxed ? "sandboxed" : "plain";
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.output;
        EXPECT_TRUE(QFile::exists(QString::fromStdString(work.file("inside.txt")))) << name;
        for (const char* handle : {"DBUS_SESSION_BUS_ADDRESS=", "SSH_AUTH_SOCK=", "DISPLAY=", "WAYLAND_DISPLAY="})
            EXPECT_EQ(run.output.find(handle), std::string::npos) << name << ": " << handle;
        if (sandboxed) {
            EXPECT_EQ(run.output.find("seen"), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("reached"), std::string::npos) << run.output;
        } else {
            EXPECT_NE(run.output.find("seen " + secret.fileName().toStdString()), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("reached"), std::string::npos) << run.output;
        }
    }
    ::close(listening);
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "SSH_AUTH_SOCK", "DISPLAY", "WAYLAND_DISPLAY"})
        ::unsetenv(name);
}

// A program installed outside /usr (an office suite unpacked under /opt)
// runs in the sandbox with its installation around it.
TEST(ExternalToolTest, SandboxedProgramOutsideUsrSeesItsInstallation)
{
    if (!orvel::engine::sandboxAvailable())
        GTEST_FAIL() << "bubblewrap cannot start its sandbox here";
    QTemporaryDir install;
    ASSERT_TRUE(QDir(install.path()).mkpath(QStringLiteral("program")));
    ASSERT_TRUE(QDir(install.path()).mkpath(QStringLiteral("share")));
    QFile data(install.filePath(QStringLiteral("share/registry.txt")));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write("installed data\n");
    data.close();
    const QString launcher = install.filePath(QStringLiteral("program/soffice"));
    QFile script(launcher);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ncat \"$(dirname \"$0\")/../share/registry.txt\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    TempFolder work;
    ToolLimits limits = testLimits();
    limits.sandbox.enabled = true;
    const ToolResult run = runTool(launcher.toStdString(), {}, work.path(), nullptr, limits);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "installed data\n");
}

// A run that asks for the sandbox never runs without it: not where there is
// no bubblewrap, nor where it fails to start (which counts from then on).
TEST(ExternalToolTest, SandboxedRunWithoutItsSandboxDoesNotRun)
{
    QTemporaryDir tools;
    const std::string missing = tools.filePath(QStringLiteral("no-bwrap")).toStdString();
    const std::string broken = writeBrokenBwrap(tools.path()).toStdString();
    for (const std::string& bwrap : {missing, broken}) {
        ::setenv("ORVEL_BWRAP", bwrap.c_str(), 1);
        EXPECT_EQ(orvel::engine::sandboxAvailable(), bwrap == broken) << bwrap;
        TempFolder work;
        ToolLimits limits = testLimits();
        limits.sandbox.enabled = true;
        EXPECT_THROW(runTool("/bin/sh", {"-c", "echo ran > ran.txt"}, work.path(), nullptr, limits),
            orvel::engine::SandboxUnavailable)
            << bwrap;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(work.file("ran.txt")))) << bwrap;
        EXPECT_FALSE(orvel::engine::sandboxAvailable()) << bwrap;
    }
    ::unsetenv("ORVEL_BWRAP");
}
