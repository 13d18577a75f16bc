#include "convert/external_tool.h"

#include <cerrno>
#include <dirent.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvel::engine {

namespace {

bool isExecutable(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> searchPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/" + name;
            if (isExecutable(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

// Roots left by engine processes that died without cleaning up (a crash
// skips the exit handlers), found by the process id in their name.
void removeOrphanedRoots(const std::string& base)
{
    DIR* dir = ::opendir(base.c_str());
    if (!dir)
        return;
    const std::string prefix = "orvel-engine-";
    std::vector<std::string> orphans;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            orphans.push_back(base + "/" + name);
    }
    ::closedir(dir);
    for (const std::string& path : orphans) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            removeTree(path);
    }
}

// The engine's own temporary root: one per process, removed at exit.
class TempRoot {
public:
    const std::string& path()
    {
        std::call_once(once_, [this] {
            const char* tmp = std::getenv("TMPDIR");
            std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
            removeOrphanedRoots(base);
            std::string pattern = base + "/orvel-engine-" + std::to_string(::getpid()) + "-XXXXXX";
            std::vector<char> buf(pattern.begin(), pattern.end());
            buf.push_back('\0');
            if (::mkdtemp(buf.data()))
                path_ = buf.data();
        });
        if (path_.empty())
            throw ToolError("Cannot create a temporary folder for the conversion");
        return path_;
    }
    ~TempRoot()
    {
        if (!path_.empty())
            removeTree(path_);
    }

private:
    std::once_flag once_;
    std::string path_;
};

TempRoot& tempRoot()
{
    static TempRoot root;
    return root;
}

std::string tail(const std::string& path, size_t max)
{
    std::ifstream in(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.size() > max)
        all = all.substr(all.size() - max);
    return all;
}

} // namespace

std::string toolName(ExternalTool tool)
{
    return tool == ExternalTool::ghostscript ? "Ghostscript" : "LibreOffice";
}

std::optional<std::string> findTool(ExternalTool tool)
{
    const char* overrideVar = tool == ExternalTool::ghostscript ? "ORVEL_GHOSTSCRIPT" : "ORVEL_SOFFICE";
    if (const char* path = std::getenv(overrideVar); path && *path)
        return isExecutable(path) ? std::optional<std::string>(path) : std::nullopt;
    const std::vector<std::string> names = tool == ExternalTool::ghostscript
        ? std::vector<std::string>{"gs"}
        : std::vector<std::string>{"soffice", "libreoffice"};
    for (const std::string& name : names)
        if (auto found = searchPath(name))
            return found;
    return std::nullopt;
}

std::string requireTool(ExternalTool tool)
{
    if (auto path = findTool(tool))
        return *path;
    throw ToolError(tool == ExternalTool::ghostscript
            ? "Ghostscript is not installed: PDF/A and grey conversion need the program gs"
            : "LibreOffice is not installed: office conversion needs the program soffice");
}

ToolResult runTool(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
    const volatile int* abortFlag, int timeoutSeconds)
{
    std::vector<std::string> argStore;
    argStore.push_back(program);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child's environment: ours, with the temporary folders pointed at
    // the private one so nothing of the run lands elsewhere.
    std::vector<std::string> envStore;
    for (char** e = environ; e && *e; e++) {
        if (std::strncmp(*e, "TMPDIR=", 7) == 0 || std::strncmp(*e, "HOME=", 5) == 0)
            continue;
        envStore.emplace_back(*e);
    }
    envStore.push_back("TMPDIR=" + workDir);
    envStore.push_back("HOME=" + workDir);
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string logPath = workDir + "/tool-output.log";
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        throw ToolError("Cannot start " + program + ": " + std::strerror(rc));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    bool cancelled = false, timedOut = false;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            status = -1;
            break;
        }
        if (abortFlag && __atomic_load_n(abortFlag, __ATOMIC_RELAXED))
            cancelled = true;
        else if (std::chrono::steady_clock::now() > deadline)
            timedOut = true;
        if (cancelled || timedOut) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // Whatever the program left running in its group goes with it.
    ::kill(-pid, SIGKILL);
    if (cancelled)
        throw ToolCancelled();
    ToolResult result;
    result.output = tail(logPath, 2000);
    if (timedOut)
        throw ToolError(program + " did not finish within " + std::to_string(timeoutSeconds) + " s");
    result.exitCode = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TempFolder::TempFolder()
{
    std::string pattern = tempRoot().path() + "/run-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        throw ToolError("Cannot create a temporary folder for the conversion");
    path_ = buf.data();
}

TempFolder::~TempFolder()
{
    removeTree(path_);
}

void removeTree(const std::string& path)
{
    if (!path.empty())
        ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace orvel::engine
