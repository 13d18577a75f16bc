// The one door to the programs the engine starts: Ghostscript for PDF/A and
// LibreOffice for office conversions. Each run gets an argument list (never a
// shell), its own process group, a private temporary folder as working
// directory and TMPDIR, and is killed with its whole group on cancellation or
// when it outlives its time limit. Where a program lives is decided here only,
// so another platform points elsewhere by changing this layer (or the
// ORVEL_GHOSTSCRIPT / ORVEL_SOFFICE variables).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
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

struct ToolResult {
    int exitCode = -1;
    // The end of what the program wrote to stdout and stderr.
    std::string output;
};

// Runs program with args (args[0] is not the program) in workDir, whose
// folder also serves as TMPDIR and HOME. Polls abortFlag (may be null) and
// kills the process group when it becomes non-zero (ToolCancelled) or after
// timeoutSeconds (ToolError). Returns once the program has exited.
ToolResult runTool(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
    const volatile int* abortFlag, int timeoutSeconds);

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
