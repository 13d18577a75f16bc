#include "convert/external_tool.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

// Where the engine's temporary roots go: TMPDIR when absolute, else /tmp.
std::string tempBase()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp == '/' ? tmp : "/tmp";
}

// The engine's own temporary root: one per process, removed at exit.
class TempRoot {
public:
    const std::string& path()
    {
        std::call_once(once_, [this] {
            const std::string base = tempBase();
            removeStaleConverterFolders(base);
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

// The end of a run's output: however much comes, at most max bytes are kept.
class OutputTail {
public:
    explicit OutputTail(size_t max)
        : max_(max)
    {
    }
    void append(const char* data, size_t size)
    {
        if (size >= max_) {
            text_.assign(data + size - max_, max_);
            return;
        }
        text_.append(data, size);
        // Trimmed now and then rather than on every read.
        if (text_.size() > 2 * max_)
            text_.erase(0, text_.size() - max_);
    }
    std::string take()
    {
        if (text_.size() > max_)
            text_.erase(0, text_.size() - max_);
        return std::move(text_);
    }

private:
    size_t max_;
    std::string text_;
};

// Reads of 64 KiB between two looks at the child, and after it has gone.
constexpr int kReadsPerTurn = 64;
constexpr int kReadsAfterExit = 1024;

// Reads what the pipe holds, at most reads times; false once it has ended.
bool readAvailable(int fd, OutputTail& tail, int reads)
{
    char buffer[65536];
    for (int i = 0; i < reads; i++) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            tail.append(buffer, static_cast<size_t>(n));
        else if (n == 0)
            return false;
        else if (errno != EINTR)
            return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    bool open()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        readEnd = fds[0];
        writeEnd = fds[1];
        return true;
    }
    void closeWriteEnd()
    {
        if (writeEnd >= 0)
            ::close(writeEnd);
        writeEnd = -1;
    }
    ~Pipe()
    {
        closeWriteEnd();
        if (readEnd >= 0)
            ::close(readEnd);
    }
};

// Everything the child needs, prepared before the fork: between fork and exec
// only async-signal-safe calls are allowed (other threads may hold locks).
struct ChildSetup {
    const char* program = nullptr;
    char** argv = nullptr;
    char** envp = nullptr;
    const char* workDir = nullptr;
    ToolLimits limits;
    int outputFd = -1;
    int errorFd = -1;
    pid_t parent = 0;
};

[[noreturn]] void startChild(const ChildSetup& setup)
{
    ::setpgid(0, 0);
    // The program is killed when the thread that started it ends (which
    // waits for it, so only when the whole process dies): a signal it cannot
    // catch, ignore or leave pending, also when it hangs. A parent already
    // gone before this line is caught by the check after it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != setup.parent)
        ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; s++)
        ::signal(s, SIG_DFL);
    const int devNull = ::open("/dev/null", O_RDONLY);
    bool ready = devNull >= 0 && ::dup2(devNull, 0) == 0 && ::dup2(setup.outputFd, 1) == 1
        && ::dup2(setup.outputFd, 2) == 2 && ::chdir(setup.workDir) == 0;
    if (ready && setup.limits.addressSpaceBytes > 0) {
        const rlimit memory{setup.limits.addressSpaceBytes, setup.limits.addressSpaceBytes};
        ready = ::setrlimit(RLIMIT_AS, &memory) == 0;
    }
    if (ready && setup.limits.cpuSeconds > 0) {
        // SIGXCPU at the limit, SIGKILL a little later for a program that
        // ignores it.
        const auto seconds = static_cast<rlim_t>(setup.limits.cpuSeconds);
        const rlimit cpu{seconds, seconds + 5};
        ready = ::setrlimit(RLIMIT_CPU, &cpu) == 0;
    }
    if (ready) {
        // A crash of a program with gigabytes mapped leaves no core behind.
        const rlimit core{0, 0};
        ::setrlimit(RLIMIT_CORE, &core);
        // None of the engine's files reach the program (the error pipe
        // stays open until the exec succeeds).
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(setup.program, setup.argv, setup.envp);
    }
    const int error = errno;
    ssize_t ignored = ::write(setup.errorFd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// The signal that ended the child, also when it reached us through a wrapper
// (a shell or the office suite's launcher) as the exit status 128 + signal.
int endingSignal(int status)
{
    if (status < 0)
        return 0;
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    if (WIFEXITED(status) && WEXITSTATUS(status) > 128 && WEXITSTATUS(status) < 128 + NSIG)
        return WEXITSTATUS(status) - 128;
    return 0;
}

// The session's handles: a converter needs none of them, and each would let
// it reach the user's bus, agents, keyring or display.
bool isSessionHandle(const char* entry)
{
    static const char* const names[] = {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "SSH_AUTH_SOCK",
        "SSH_AGENT_PID", "GPG_AGENT_INFO", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY",
        "XDG_RUNTIME_DIR", "SESSION_MANAGER", "GNOME_KEYRING_CONTROL", "AT_SPI_BUS_ADDRESS", "KRB5CCNAME",
        "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN", "PULSE_SERVER"};
    for (const char* name : names) {
        const size_t n = std::strlen(name);
        if (std::strncmp(entry, name, n) == 0 && entry[n] == '=')
            return true;
    }
    return false;
}

std::optional<std::string> bwrapPath()
{
    if (const char* path = std::getenv("ORVEL_BWRAP"); path && *path)
        return isExecutable(path) ? std::optional<std::string>(path) : std::nullopt;
    return searchPath("bwrap");
}

// The user and group files the sandbox sees: the user's own entry only.
// The office suite names its request pipe after the user, and its launcher
// hands a request over quickly only when both sides find the same name.
struct SandboxIdentity {
    std::string passwd;
    std::string group;
};

const SandboxIdentity& sandboxIdentity()
{
    static std::once_flag once;
    static SandboxIdentity identity;
    std::call_once(once, [] {
        std::string user = "user", group = "user";
        std::vector<char> buffer(16384);
        passwd pw{};
        passwd* foundUser = nullptr;
        if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &foundUser) == 0 && foundUser)
            user = foundUser->pw_name;
        ::group gr{};
        ::group* foundGroup = nullptr;
        if (::getgrgid_r(::getgid(), &gr, buffer.data(), buffer.size(), &foundGroup) == 0 && foundGroup)
            group = foundGroup->gr_name;
        const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
        try {
            const std::string root = engineTempRoot();
            const std::pair<std::string, std::string> files[]
                = {{root + "/passwd", user + ":x:" + uid + ":" + gid + "::/nonexistent:/bin/sh\n"},
                    {root + "/group", group + ":x:" + gid + ":\n"}};
            for (const auto& [path, text] : files) {
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
                if (fd < 0)
                    return;
                const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                ::close(fd);
                if (!written)
                    return;
            }
            identity = {files[0].first, files[1].first};
        } catch (const ToolError&) {
        }
    });
    return identity;
}

// bubblewrap's options for a run of program in workDir, up to and with "--".
std::vector<std::string> sandboxArgs(const std::string& program, const std::string& workDir, const ToolSandbox& box)
{
    // Every namespace (user, mount, pid, network, IPC, host name, cgroup),
    // no capabilities even for root, and no terminal to push input into.
    std::vector<std::string> args{
        "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL", "--ro-bind", "/usr", "/usr"};
    // The loader's paths, links into /usr on a merged system.
    for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
        struct stat st {};
        if (::lstat(top, &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = ::readlink(top, target, sizeof target - 1);
            if (n <= 0)
                continue;
            args.insert(args.end(), {"--symlink", std::string(target, static_cast<size_t>(n)), top});
        } else if (S_ISDIR(st.st_mode)) {
            args.insert(args.end(), {"--ro-bind", top, top});
        }
    }
    // The loader's cache, the fonts and their cache, the suite's and
    // Ghostscript's own configuration, the time zone and paper size.
    for (const char* path : {"/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/alternatives",
             "/etc/fonts", "/var/cache/fontconfig", "/etc/libreoffice", "/etc/ghostscript", "/var/lib/ghostscript",
             "/etc/localtime", "/etc/papersize"})
        args.insert(args.end(), {"--ro-bind-try", path, path});
    if (const SandboxIdentity& identity = sandboxIdentity(); !identity.passwd.empty())
        args.insert(
            args.end(), {"--ro-bind", identity.passwd, "/etc/passwd", "--ro-bind", identity.group, "/etc/group"});
    args.insert(args.end(), {"--proc", "/proc", "--dev", "/dev"});
    if (box.sharedTmp.empty())
        args.insert(args.end(), {"--tmpfs", "/tmp"});
    else
        args.insert(args.end(), {"--bind", box.sharedTmp, "/tmp"});
    // After /tmp, which the working folder usually lies in.
    args.insert(args.end(), {"--bind", workDir, workDir});
    for (const std::string& path : box.readable)
        args.insert(args.end(), {"--ro-bind", path, path});
    // A program installed elsewhere (an office suite unpacked under /opt)
    // brings its own folder, and an office suite's "program" folder the
    // installation around it.
    char real[PATH_MAX];
    if (program.rfind("/usr/", 0) != 0 && ::realpath(program.c_str(), real)) {
        std::string folder = real;
        folder.erase(folder.rfind('/'));
        if (folder.size() > 8 && folder.compare(folder.size() - 8, 8, "/program") == 0)
            folder.erase(folder.size() - 8);
        if (folder.rfind("/usr/", 0) != 0 && !folder.empty())
            args.insert(args.end(), {"--ro-bind", folder, folder});
        if (program != real)
            args.insert(args.end(), {"--ro-bind", program, program});
    }
    args.insert(args.end(), {"--chdir", workDir, "--"});
    return args;
}

// Whether a sandboxed run's output is bubblewrap's own failure to set up
// (it says so first and exits with 1), not the program's own failure nor a
// program it could not find.
bool sandboxFailed(const ToolResult& result)
{
    return result.exitCode == 1 && result.output.rfind("bwrap: ", 0) == 0
        && result.output.rfind("bwrap: execvp ", 0) != 0;
}

std::mutex sandboxMutex;
std::map<std::string, bool> sandboxWorks;

void markSandboxBroken(const std::string& bwrap)
{
    std::lock_guard<std::mutex> lock(sandboxMutex);
    sandboxWorks[bwrap] = false;
}

} // namespace

int removeStaleConverterFolders(const std::string& base)
{
    DIR* dir = ::opendir(base.c_str());
    if (!dir)
        return 0;
    const std::string prefix = "orvel-engine-";
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // "<pid>-<suffix>": anything else is not a root of ours.
        const char* digits = name.c_str() + prefix.size();
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(digits, &end, 10);
        if (end == digits || *end != '-' || errno != 0 || !std::isdigit(static_cast<unsigned char>(*digits)))
            continue;
        if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            stale.push_back(base + "/" + name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& path : stale) {
        struct stat st {};
        // Never through a link, never someone else's folder.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        removeTree(path);
        if (::lstat(path.c_str(), &st) != 0)
            ++removed;
    }
    return removed;
}

int removeStaleConverterFolders()
{
    return removeStaleConverterFolders(tempBase());
}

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

namespace {

// program beside soffice (followed through its links) in the suite's
// program folder; soffice when it is not there.
std::string besideOffice(const std::string& soffice, const char* program)
{
    char real[PATH_MAX];
    if (!::realpath(soffice.c_str(), real))
        return soffice;
    std::string path = real;
    path.erase(path.rfind('/') + 1);
    path += program;
    return isExecutable(path) ? path : soffice;
}

} // namespace

std::string officeBinary(const std::string& soffice)
{
    return besideOffice(soffice, "soffice.bin");
}

std::string officeLauncher(const std::string& soffice)
{
    return besideOffice(soffice, "oosplash");
}

std::string requireTool(ExternalTool tool)
{
    if (auto path = findTool(tool))
        return *path;
    throw ToolError(tool == ExternalTool::ghostscript
            ? "Ghostscript is not installed: PDF/A and grey conversion need the program gs"
            : "LibreOffice is not installed: office conversion needs the program soffice");
}

ToolLimits toolLimits(ExternalTool tool)
{
    ToolLimits limits;
    // As much processor time as the run may take at all: this also ends a
    // busy process that left the group the time limit kills.
    limits.timeoutSeconds = 900;
    limits.cpuSeconds = 900;
    // Address space, not resident memory. Measured: the office suite maps
    // 0.4 GB for a one-page letter and 0.85 GB for an 1100-page report with
    // thirty 9-megapixel pictures, and each of its threads may reserve a
    // malloc arena of 64 MB more on a machine with many cores; Ghostscript
    // turns that report grey within 0.3 GB on one thread.
    limits.addressSpaceBytes = tool == ExternalTool::libreOffice ? 8ull << 30 : 2ull << 30;
    limits.sandbox.enabled = true;
    // What the soffice script sets for the suite.
    if (tool == ExternalTool::libreOffice)
        limits.environment.push_back("SAL_ENABLE_FILE_LOCKING=1");
    return limits;
}

namespace {

// Starts program in its own process group with the run's environment and
// limits, its output going to outputFd; throws ToolError when it cannot start.
pid_t startTool(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
    const ToolLimits& limits, int outputFd)
{
    std::vector<std::string> argStore;
    std::string executable = program;
    if (limits.sandbox.enabled) {
        const std::optional<std::string> bwrap = bwrapPath();
        if (!bwrap || !sandboxAvailable())
            throw SandboxUnavailable("The converters' sandbox (bubblewrap) is not available");
        executable = *bwrap;
        argStore.push_back(*bwrap);
        const std::vector<std::string> box = sandboxArgs(program, workDir, limits.sandbox);
        argStore.insert(argStore.end(), box.begin(), box.end());
    }
    argStore.push_back(program);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child's environment: ours without the session's handles, with the
    // temporary folders pointed at the private one so nothing of the run
    // lands elsewhere.
    std::vector<std::string> envStore;
    auto setHere = [&limits](const char* entry) {
        for (const std::string& own : limits.environment)
            if (std::strncmp(entry, own.c_str(), own.find('=') + 1) == 0)
                return true;
        return false;
    };
    for (char** e = environ; e && *e; e++) {
        if (std::strncmp(*e, "TMPDIR=", 7) == 0 || std::strncmp(*e, "HOME=", 5) == 0 || isSessionHandle(*e)
            || setHere(*e))
            continue;
        envStore.emplace_back(*e);
    }
    envStore.push_back("TMPDIR=" + workDir);
    envStore.push_back("HOME=" + workDir);
    envStore.insert(envStore.end(), limits.environment.begin(), limits.environment.end());
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    ChildSetup setup;
    setup.program = executable.c_str();
    setup.argv = argv.data();
    setup.envp = envp.data();
    setup.workDir = workDir.c_str();
    setup.limits = limits;
    Pipe startError;
    if (!startError.open())
        throw ToolError("Cannot start " + program + ": " + std::strerror(errno));
    setup.outputFd = outputFd;
    setup.errorFd = startError.writeEnd;
    setup.parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        startChild(setup);
    if (pid < 0)
        throw ToolError("Cannot start " + program + ": " + std::strerror(errno));
    // Also here, so the group exists before anything below may kill it.
    ::setpgid(pid, pid);
    startError.closeWriteEnd();
    int childErrno = 0;
    ssize_t got = -1;
    do
        got = ::read(startError.readEnd, &childErrno, sizeof childErrno);
    while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof childErrno)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw ToolError("Cannot start " + program + ": " + std::strerror(childErrno));
    }
    return pid;
}

} // namespace

pid_t spawnTool(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
    const ToolLimits& limits)
{
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0)
        throw ToolError("Cannot start " + program + ": " + std::strerror(errno));
    try {
        const pid_t pid = startTool(program, args, workDir, limits, devNull);
        ::close(devNull);
        return pid;
    } catch (...) {
        ::close(devNull);
        throw;
    }
}

std::string engineTempRoot()
{
    return tempRoot().path();
}

ToolResult runTool(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
    const volatile int* abortFlag, const ToolLimits& limits)
{
    Pipe output;
    if (!output.open())
        throw ToolError("Cannot start " + program + ": " + std::strerror(errno));
    const pid_t pid = startTool(program, args, workDir, limits, output.writeEnd);
    output.closeWriteEnd();
    ::fcntl(output.readEnd, F_SETFL, ::fcntl(output.readEnd, F_GETFL) | O_NONBLOCK);

    OutputTail tail(limits.outputTailBytes);
    bool outputOpen = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.timeoutSeconds);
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
        if (outputOpen) {
            pollfd readable{output.readEnd, POLLIN, 0};
            if (::poll(&readable, 1, 15) > 0)
                outputOpen = readAvailable(output.readEnd, tail, kReadsPerTurn);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }
    // Whatever the program left running in its group goes with it; what the
    // group wrote is in the pipe by now.
    ::kill(-pid, SIGKILL);
    if (outputOpen)
        readAvailable(output.readEnd, tail, kReadsAfterExit);
    if (cancelled)
        throw ToolCancelled();
    ToolResult result;
    result.output = tail.take();
    if (timedOut)
        throw ToolError(program + " did not finish within " + std::to_string(limits.timeoutSeconds) + " s");
    const int signal = endingSignal(status);
    if (signal == SIGXCPU)
        throw ToolError(program + " was stopped after using its " + std::to_string(limits.cpuSeconds)
            + " s of processor time");
    if (signal != 0) {
        result.stopReason = program + " ended abnormally (signal " + std::to_string(signal) + ")";
        if (limits.addressSpaceBytes > 0)
            result.stopReason += ", as it does when it needs more than the "
                + std::to_string(limits.addressSpaceBytes >> 20) + " MB of memory it may use";
    }
    result.exitCode = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (limits.sandbox.enabled && sandboxFailed(result)) {
        if (const std::optional<std::string> bwrap = bwrapPath())
            markSandboxBroken(*bwrap);
        throw SandboxUnavailable("The converters' sandbox did not start: " + result.output);
    }
    return result;
}

bool sandboxAvailable()
{
    const std::optional<std::string> bwrap = bwrapPath();
    if (!bwrap)
        return false;
    std::lock_guard<std::mutex> lock(sandboxMutex);
    if (const auto known = sandboxWorks.find(*bwrap); known != sandboxWorks.end())
        return known->second;
    // One trial run with the options of a real one: bubblewrap may be there
    // while user namespaces are not allowed.
    bool works = false;
    try {
        TempFolder trial;
        const std::string program = isExecutable("/usr/bin/true") ? "/usr/bin/true" : "/bin/true";
        std::vector<std::string> args = sandboxArgs(program, trial.path(), ToolSandbox{});
        args.push_back(program);
        ToolLimits limits;
        limits.timeoutSeconds = 30;
        limits.cpuSeconds = 30;
        works = runTool(*bwrap, args, trial.path(), nullptr, limits).exitCode == 0;
    } catch (const ToolError&) {
        works = false;
    }
    sandboxWorks[*bwrap] = works;
    return works;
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
