// The one door to the programs the engine starts: Ghostscript for PDF/A and
// LibreOffice for office conversions. Each run gets an argument list (never a
// shell), its own process group, a private temporary folder as working
// directory and TMPDIR, limits on its memory and processor time, and is
// killed with its whole group on cancellation or when it outlives its time
// limit, and is killed when the engine's process dies. What it writes is read through a pipe of which only the end is kept.
// The session's handles (bus, agent, display) never reach it, and a run asked
// to be sandboxed runs inside bubblewrap (ToolSandbox).
// Where a program lives and what it may use is decided here only, so another
// platform points elsewhere by changing this layer (or the ORVEL_GHOSTSCRIPT /
// ORVEL_SOFFICE / ORVEL_BWRAP variables).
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

// Thrown instead of running a sandboxed program without its sandbox: there is
// none on this machine, or it did not start. The caller may run the program
// unsandboxed once it has taken out of the input what the sandbox would have
// kept the program from reaching.
class SandboxUnavailable : public ToolError {
public:
    using ToolError::ToolError;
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

// The office suite itself (soffice.bin beside the soffice script, in the
// suite's program folder), started without the script and its launcher
// (oosplash): the launcher starts the suite as a child of its own that no
// death signal reaches, and ignoring or missing the signal it gets itself,
// it outlived a killed engine with its suite. soffice when there is no
// binary beside it (a wrapper of another layout).
std::string officeBinary(const std::string& soffice);

// The suite's launcher beside soffice (oosplash), which only hands a
// request over to a suite already running; soffice when there is none.
std::string officeLauncher(const std::string& soffice);

// The exit status of a suite asking to be started again with the same
// arguments, as it does on its first start with a new profile; the launcher
// used to do that.
constexpr int kOfficeRestart = 81;

// What a sandboxed run sees: /usr and the loader's paths, the fonts and the
// few files of /etc the converters read, all read-only; its working folder
// read-write; a /tmp of its own; its own /proc and a minimal /dev. Not the
// home folder, the network, the session bus, other processes or the rest of
// the file system; no capabilities, and the sandbox ends with the runner.
struct ToolSandbox {
    bool enabled = false;
    // A folder seen as /tmp, so that runs can meet there (the warm office
    // suite's request pipe); empty: an empty /tmp of the run's own.
    std::string sharedTmp;
    // More paths seen read-only, at the same place (a program or a profile
    // outside /usr).
    std::vector<std::string> readable;
};

// What one run may use. The memory and processor limits hold for every
// process of the run on its own (they are inherited), the time limit for the
// run as a whole.
struct ToolLimits {
    int timeoutSeconds = 900;
    int cpuSeconds = 900;
    std::uint64_t addressSpaceBytes = 0; // 0: no limit
    std::size_t outputTailBytes = 2000;
    ToolSandbox sandbox;
    // NAME=value entries added to the program's environment.
    std::vector<std::string> environment;
};

// The limits a conversion by tool runs under, sandboxed.
ToolLimits toolLimits(ExternalTool tool);

// Whether sandboxed runs can start here: bubblewrap (ORVEL_BWRAP, else bwrap
// on the PATH) is installed and a trial run in its sandbox succeeded. Tried
// once per bubblewrap path; a sandbox that failed to start for a run counts
// as unavailable from then on.
bool sandboxAvailable();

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
// A run with limits.sandbox.enabled runs sandboxed or not at all
// (SandboxUnavailable).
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
