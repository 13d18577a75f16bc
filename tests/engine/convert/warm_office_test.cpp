// The warm office suite against the real LibreOffice: conversions through it
// match cold ones, a dead or cancelled suite is replaced, and it runs under
// the conversion limits in a private folder.
#include "office_fixture.h"
#include "pdf_fixture.h"

#include "convert/conversions.h"
#include "convert/external_tool.h"
#include "convert/office_package.h"
#include "convert/warm_office.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace convert_test;
using namespace orvel::engine;

namespace {

// Outcome of one conversion in plain values, so a test can assert on it after MuPDF's exception
// handling is over. Success is code 0 with an empty error; bytes is filled only then.
struct WarmConverted {
    QByteArray bytes;
    std::string error;
    int code = 0;
};

// Converts in memory and turns a MuPDF exception into a returned code and message. It does not
// choose between warm and cold: that depends on ORVEL_OFFICE_WARM and on the suite alive at the
// time, so callers set these up first. A null abort means the call cannot be cancelled.
WarmConverted warmDocxToPdf(fz_context* ctx, const QByteArray& input, const volatile int* abort = nullptr)
{
    WarmConverted c;
    fz_stream* stm = nullptr;
    fz_buffer* out = nullptr;
    fz_output* o = nullptr;
    int code = 0;
    char error[1024] = "";
    // fz_try rests on setjmp: locals changed inside the block have indeterminate values after a
    // throw unless marked with fz_var, and the cleanup below reads all of these.
    fz_var(stm);
    fz_var(out);
    fz_var(o);
    fz_var(code);
    fz_try(ctx)
    {
        stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(input.constData()), input.size());
        out = fz_new_buffer(ctx, 1 << 16);
        o = fz_new_output_with_buffer(ctx, out);
        orvel_convert_to_pdf(ctx, stm, "docx", o, abort, nullptr);
        // Closing flushes what is still pending into the buffer and can throw, so it belongs
        // inside the try; dropping alone does not finish the output.
        fz_close_output(ctx, o);
    }
    // The buffer is not dropped here because its bytes are still to be read after the catch.
    fz_always(ctx)
    {
        fz_drop_output(ctx, o);
        fz_drop_stream(ctx, stm);
    }
    fz_catch(ctx)
    {
        code = fz_caught(ctx);
        // Copied at once, since the context reuses its message storage for the next error; text
        // beyond 1023 characters is cut.
        std::snprintf(error, sizeof error, "%s", fz_caught_message(ctx));
    }
    c.code = code;
    c.error = error;
    // Still null when opening the stream or creating the buffer threw.
    if (out) {
        unsigned char* data = nullptr;
        const size_t len = fz_buffer_storage(ctx, out, &data);
        // After a failure the buffer may hold half a PDF, which is not handed on.
        if (code == 0)
            c.bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
        fz_drop_buffer(ctx, out);
    }
    return c;
}

// The package writer works on a path, so the document takes a detour through a temporary folder.
// The bytes are read back before the folder disappears with dir on return.
QByteArray warmDocx(const std::string& text)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("d.docx").toStdString();
    writePackage(path, docxParts(text, "DejaVu Sans"));
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return QByteArray::fromStdString(all.str());
}

// The text of a PDF's pages.
std::string warmPdfText(fz_context* ctx, const QByteArray& pdf)
{
    // Declared outside the try, so a throw that jumps out of the block cannot skip its destructor.
    std::string text;
    fz_document* doc = nullptr;
    fz_stream* stm = nullptr;
    fz_buffer* t = nullptr;
    fz_var(doc);
    fz_var(stm);
    fz_var(t);
    fz_try(ctx)
    {
        stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), pdf.size());
        doc = fz_open_document_with_stream(ctx, "application/pdf", stm);
        for (int i = 0; i < fz_count_pages(ctx, doc); i++) {
            fz_stext_page* page = fz_new_stext_page_from_page_number(ctx, doc, i, nullptr);
            t = fz_new_buffer_from_stext_page(ctx, page);
            fz_drop_stext_page(ctx, page);
            unsigned char* data = nullptr;
            const size_t len = fz_buffer_storage(ctx, t, &data);
            text.append(reinterpret_cast<const char*>(data), len);
            fz_drop_buffer(ctx, t);
            // Cleared because the always block drops t again if a later page throws; dropping null
            // does nothing.
            t = nullptr;
        }
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, t);
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, stm);
    }
    // Text of the pages read before the error stays in front of the marker.
    fz_catch(ctx) text += "<unreadable>";
    return text;
}

// A process that has already ended gives an empty string, since the file cannot be opened. Binary
// mode and the whole-buffer copy keep the NUL bytes that separate the arguments in cmdline.
std::string procText(pid_t pid, const char* what)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Live processes of a group, or children of parent when group is 0.
std::vector<pid_t> processesWhere(pid_t group, pid_t parent)
{
    std::vector<pid_t> found;
    DIR* dir = ::opendir("/proc");
    // If /proc cannot be opened the loop ends at once and the result is empty.
    while (dirent* entry = dir ? ::readdir(dir) : nullptr) {
        // Entries that are not processes, such as "self" or "meminfo", parse to 0 and are skipped.
        const long pid = std::strtol(entry->d_name, nullptr, 10);
        if (pid <= 0)
            continue;
        const std::string stat = procText(static_cast<pid_t>(pid), "stat");
        // The command name stands in parentheses and may itself contain spaces or parentheses, so
        // fields are counted from the last one. In "812 (a) b) S 1 812" the rest is " S 1 812":
        // state S, parent 1, group 812.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream f(stat.substr(close + 1));
        std::string state;
        long ppid = 0, pgrp = 0;
        f >> state >> ppid >> pgrp;
        // A nonzero group decides alone and parent is then ignored.
        if (state != "Z" && ((group && pgrp == group) || (!group && ppid == parent)))
            found.push_back(static_cast<pid_t>(pid));
    }
    if (dir)
        ::closedir(dir);
    return found;
}

// Zombies do not count: the suite's own process is reaped by whoever
// inherits it.
bool groupGone(pid_t group)
{
    return processesWhere(group, 0).empty();
}

// The suite belongs to the whole test process, not to one fixture object, so it is stopped before
// and after each test. Otherwise a test could meet a suite, or a switched-off setting, left by the
// one before.
class WarmOfficeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!findTool(ExternalTool::libreOffice))
            GTEST_SKIP() << "LibreOffice is not installed";
        ::unsetenv("ORVEL_OFFICE_WARM");
        stopWarmOffice();
    }
    void TearDown() override
    {
        ::unsetenv("ORVEL_OFFICE_WARM");
        stopWarmOffice();
    }
    MuContext mu;
};

} // namespace

// The same two inputs are converted cold, with the variable at "0", and then warm. An unchanged
// process id after the second warm run shows that the suite was reused rather than restarted.
TEST_F(WarmOfficeTest, ConversionsInARowMatchColdOnesAndReuseOneSuite)
{
    fz_context* ctx = mu.get();
    const QByteArray first = warmDocx("First warm letter");
    const QByteArray second = warmDocx("Second warm letter");
    ::setenv("ORVEL_OFFICE_WARM", "0", 1);
    const WarmConverted coldFirst = warmDocxToPdf(ctx, first);
    const WarmConverted coldSecond = warmDocxToPdf(ctx, second);
    ASSERT_EQ(coldFirst.error, "");
    ASSERT_EQ(coldSecond.error, "");
    EXPECT_EQ(warmOfficeProcess(), 0) << "turned off, no suite is kept";
    ::unsetenv("ORVEL_OFFICE_WARM");

    const WarmConverted warmFirst = warmDocxToPdf(ctx, first);
    ASSERT_EQ(warmFirst.error, "");
    const pid_t suite = warmOfficeProcess();
    ASSERT_GT(suite, 0);
    const WarmConverted warmSecond = warmDocxToPdf(ctx, second);
    ASSERT_EQ(warmSecond.error, "");
    EXPECT_EQ(warmOfficeProcess(), suite);

    const std::pair<const WarmConverted*, const WarmConverted*> pairs[]
        = {{&coldFirst, &warmFirst}, {&coldSecond, &warmSecond}};
    for (const auto& [cold, warm] : pairs) {
        EXPECT_EQ(pageCount(ctx, warm->bytes), pageCount(ctx, cold->bytes));
        EXPECT_EQ(warmPdfText(ctx, warm->bytes), warmPdfText(ctx, cold->bytes));
        const Raster a = renderPage(ctx, cold->bytes, 0, 36);
        const Raster b = renderPage(ctx, warm->bytes, 0, 36);
        EXPECT_EQ(a.width, b.width);
        EXPECT_TRUE(a.rgb == b.rgb) << "the page looks different warm";
    }
    // Equal texts alone would not show which document was converted; this rules out the first
    // one's result being returned again.
    EXPECT_NE(warmPdfText(ctx, warmSecond.bytes).find("Second warm letter"), std::string::npos);
}

TEST_F(WarmOfficeTest, KilledSuiteIsReplaced)
{
    fz_context* ctx = mu.get();
    ASSERT_EQ(warmDocxToPdf(ctx, warmDocx("Before the kill")).error, "");
    const pid_t suite = warmOfficeProcess();
    // Must be positive before the kill: a negated id addresses the whole process group, and 0
    // would address the test's own.
    ASSERT_GT(suite, 0);
    ::kill(-suite, SIGKILL);
    // Its death counts once the suite is reaped; a conversion started before
    // that meets a dead suite, and its cold run leaves none behind.
    for (int i = 0; i < 1000 && warmOfficeProcess() != 0; ++i) {
        // Up to 1000 rounds of 10 ms, so about ten seconds before the assertion below gives up.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(warmOfficeProcess(), 0);
    const WarmConverted after = warmDocxToPdf(ctx, warmDocx("After the kill"));
    ASSERT_EQ(after.error, "");
    EXPECT_NE(warmPdfText(ctx, after.bytes).find("After the kill"), std::string::npos);
    const pid_t replacement = warmOfficeProcess();
    EXPECT_GT(replacement, 0);
    EXPECT_NE(replacement, suite);
}

// A second thread watches this process's children and raises the abort flag when one appears that
// is neither the suite nor in the earlier snapshot. The cancel thus lands in the middle of a
// conversion instead of after a guessed delay.
TEST_F(WarmOfficeTest, CancelledConversionLeavesNothingRunning)
{
    fz_context* ctx = mu.get();
    ASSERT_EQ(warmDocxToPdf(ctx, warmDocx("Warming up")).error, "");
    const pid_t suite = warmOfficeProcess();
    ASSERT_GT(suite, 0);
    // Cancelled once the launcher that hands the document over has started;
    // a child of the warm-up not yet reaped on a loaded machine is not it.
    const std::vector<pid_t> earlier = processesWhere(0, ::getpid());
    volatile int abort = 0;
    // Lets the watcher leave its loop when the conversion ends without a new child showing up.
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done.load()) {
            for (pid_t child : processesWhere(0, ::getpid()))
                if (child != suite && std::find(earlier.begin(), earlier.end(), child) == earlier.end()) {
                    abort = 1;
                    return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const WarmConverted cancelled = warmDocxToPdf(ctx, warmDocx("Never finished"), &abort);
    // Has to come before the join, which could otherwise wait forever.
    done = true;
    canceller.join();
    EXPECT_EQ(cancelled.code, FZ_ERROR_ABORT) << cancelled.error;
    // Cancelling takes the suite down as well, not just the launcher.
    EXPECT_EQ(warmOfficeProcess(), 0);
    EXPECT_TRUE(groupGone(suite));
    EXPECT_TRUE(processesWhere(0, ::getpid()).empty());
    // The next one starts afresh.
    const WarmConverted next = warmDocxToPdf(ctx, warmDocx("Starting afresh"));
    ASSERT_EQ(next.error, "");
    EXPECT_GT(warmOfficeProcess(), 0);
}

TEST_F(WarmOfficeTest, SuiteRunsUnderTheLimitsInAPrivateFolderAndGoesWhenStopped)
{
    fz_context* ctx = mu.get();
    ASSERT_EQ(warmDocxToPdf(ctx, warmDocx("Limited")).error, "");
    const pid_t suite = warmOfficeProcess();
    ASSERT_GT(suite, 0);
    const ToolLimits limits = toolLimits(ExternalTool::libreOffice);
    const std::vector<pid_t> members = processesWhere(suite, 0);
    ASSERT_FALSE(members.empty());
    // Limits are kept per process, so each member of the group is checked, not only its leader.
    for (pid_t pid : members) {
        const std::string table = procText(pid, "limits");
        std::istringstream lines(table);
        bool cpu = false, memory = false;
        for (std::string line; std::getline(lines, line);) {
            // The name column of this table is 26 characters wide, and the soft limit is the first
            // word after it. The min keeps substr from throwing on a shorter line.
            std::istringstream f(line.substr(std::min<size_t>(line.size(), 26)));
            std::string soft;
            f >> soft;
            if (line.rfind("Max cpu time", 0) == 0) {
                cpu = true;
                // Checked first because stol throws on a word that is not a number.
                ASSERT_NE(soft, "unlimited");
                // An upper bound, not an exact value: with cpuSeconds at 100, anything up to 260
                // passes.
                EXPECT_LE(std::stol(soft), 2 * limits.cpuSeconds + 60);
            }
            if (line.rfind("Max address space", 0) == 0) {
                memory = true;
                EXPECT_EQ(soft, std::to_string(limits.addressSpaceBytes));
            }
        }
        // Without these flags a table lacking the two rows would pass unchecked.
        EXPECT_TRUE(cpu && memory) << table;
    }
    // Its profile sits in a private folder of the engine's temporary root.
    const std::string cmdline = procText(members.back(), "cmdline");
    const std::string key = "-env:UserInstallation=file://";
    const size_t at = cmdline.find(key);
    ASSERT_NE(at, std::string::npos);
    std::string profile = cmdline.substr(at + key.size());
    // Arguments in cmdline end with a NUL, so this cuts off those that follow. From
    // "/tmp/a/profile" the next line then takes "/tmp/a".
    profile = profile.substr(0, profile.find('\0'));
    const std::string folder = profile.substr(0, profile.rfind('/'));
    // A prefix test; the added slash keeps a sibling folder whose name merely starts the same from
    // matching.
    EXPECT_EQ(folder.rfind(engineTempRoot() + "/", 0), 0u) << folder;
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask removes the file type bits, leaving the permissions: access for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    stopWarmOffice();
    EXPECT_TRUE(groupGone(suite));
    EXPECT_NE(::stat(folder.c_str(), &st), 0) << "the folder is removed";
}

// Run in a process of its own (the test starts itself again): when that
// process ends normally, its suite and the suite's folder are gone.
TEST_F(WarmOfficeTest, SuiteEndsWithTheProcess)
{
    // The variable is set only in the child started below, which takes this branch and leaves
    // through exit; the parent skips it.
    if (const char* report = std::getenv("ORVEL_WARM_EXIT_REPORT")) {
        ASSERT_EQ(warmDocxToPdf(mu.get(), warmDocx("Until the end")).error, "");
        const pid_t suite = warmOfficeProcess();
        const std::vector<pid_t> members = processesWhere(suite, 0);
        ASSERT_FALSE(members.empty());
        const std::string cmdline = procText(members.back(), "cmdline");
        const std::string key = "-env:UserInstallation=file://";
        std::string profile = cmdline.substr(cmdline.find(key) + key.size());
        profile = profile.substr(0, profile.find('\0'));
        // The temporary stream closes at the end of this statement, so the report is on disk
        // before exit, which does not unwind locals.
        std::ofstream(report) << suite << "\n" << profile.substr(0, profile.rfind('/')) << "\n";
        // Left running for the exit; TearDown would stop it.
        std::exit(0);
    }
    QTemporaryDir dir;
    const std::string report = dir.filePath("report").toStdString();
    QProcess child;
    // Starts from the full environment so the child finds the same tools and settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVEL_WARM_EXIT_REPORT"), QString::fromStdString(report));
    child.setProcessEnvironment(env);
    child.start(
        QStringLiteral("/proc/self/exe"), {QStringLiteral("--gtest_filter=WarmOfficeTest.SuiteEndsWithTheProcess")});
    ASSERT_TRUE(child.waitForFinished(120000));
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    std::ifstream in(report);
    pid_t suite = 0;
    std::string folder;
    in >> suite >> folder;
    // An empty or missing report leaves 0 here, and with group 0 processesWhere would search by
    // parent instead.
    ASSERT_GT(suite, 0);
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(groupGone(suite));
    struct stat st {};
    EXPECT_NE(::stat(folder.c_str(), &st), 0) << folder;
}
