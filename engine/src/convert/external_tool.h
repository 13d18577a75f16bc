// The one door to the programs the engine starts: Ghostscript for PDF/A and
// LibreOffice for office conversions. Each run gets an argument list (never a
// shell), its own process group, a private temporary folder as working
// directory and TMPDIR, limits on its memory and processor time, and is
// killed with its whole group on cancellation or when it outlives its time
// limit, and ends when the engine's process dies. What it writes is read through a pipe of which only the end is kept.
// Where a program lives and what it may use is decided here only, so another
// platform points elsewhere by changing this layer (or the ORVEL_GHOSTSCRIPT /
// ORVEL_SOFFICE variables).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvel::engine {

enum class ExternalTool { ghostscript, libreOffice };

// A failure the caller reports as the engine's error text.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown when the run was cancelled through its abort flag.
class ToolCancelled : public std::runtime_error {
public:
    ToolCancelled() : std::runtime_error("cancelled") {}
};

// "Ghostscript", "LibreOffice".
std::string toolName(ExternalTool tool);

// The program's absolute path, or nothing when it is not installed.
std::optional<std::string> findTool(ExternalTool tool);

// The program's path; ToolError "<Name> is not installed ..." when missing.
std::string requireTool(ExternalTool tool);

// What one run may use. The memory and processor limits hold for every
// process of the run on its own (they are inherited), the time limit for the
// run as a whole.
struct ToolLimits {
    int timeoutSeconds = 900;
    int cpuSeconds = 900;
    std::uint64_t addressSpaceBytes = 0; // 0: no limit
    std::size_t outputTailBytes = 2000;
};

// The limits a conversion by tool runs under.
ToolLimits toolLimits(ExternalTool tool);

struct ToolResult {
    int exitCode = -1;
    // The end of what the program wrote to stdout and stderr, at most
    // outputTailBytes.
    std::string output;
    // Why the program ended abnormally (a crash); empty when it exited.
    std::string stopReason;
    // What a caller's error says about the run: why it stopped, else what it
    // wrote last.
    std::string failure() const { return stopReason.empty() ? output : stopReason + ": " + output; }
};

// Runs program with args (args[0] is not the program) in workDir, whose
// folder also serves as TMPDIR and HOME. Polls abortFlag (may be null) and
// kills the process group when it becomes non-zero (ToolCancelled) or after
// timeoutSeconds (ToolError). A program stopped for its processor time, or
// ended by a crash (which is how running out of its address space usually
// shows), is a ToolError that says so. Returns once the program has exited.
ToolResult runTool(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
    const volatile int* abortFlag, const ToolLimits& limits);

// Starts program as runTool does (own group, environment, limits, ends with
// the thread that calls this) with its output discarded, and returns its
// process id without waiting; the caller reaps it. ToolError when it cannot
// start.
pid_t spawnTool(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
    const ToolLimits& limits);

// The engine's own temporary root folder (made on first use, removed at exit).
std::string engineTempRoot();

// Removes the temporary roots ("orvel-engine-<pid>-...") in base of engine
// processes that no longer run (a crash or a kill skips the exit handlers)
// and that belong to this user, never following a link. Returns how many it
// removed. Without base: where this process makes its own root.
int removeStaleConverterFolders(const std::string& base);
int removeStaleConverterFolders();

// A fresh private folder under the engine's own temporary root, removed with
// everything in it when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Removes a folder tree; errors are ignored.
void removeTree(const std::string& path);

} // namespace orvel::engine
