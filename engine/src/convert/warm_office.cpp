#include "convert/warm_office.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvel::engine {

namespace {

std::string warmFileUrl(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// The fields of /proc/PID/stat after the program's name, which may itself
// hold spaces and parentheses.
std::vector<std::string> statFields(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream rest(line.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;)
        fields.push_back(f);
    return fields; // [0] is the state, [2] the group, [11] utime, [12] stime
}

// The processes of a group (the suite's launcher and the suite itself) and
// their descendants: in the sandbox the suite runs in a session of its own.
std::vector<pid_t> groupMembers(pid_t group)
{
    std::vector<pid_t> members;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return members;
    std::vector<std::pair<pid_t, pid_t>> others; // pid, parent
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const std::vector<std::string> f = statFields(static_cast<pid_t>(pid));
        if (f.size() <= 12 || f[0] == "Z")
            continue;
        if (std::atol(f[2].c_str()) == group)
            members.push_back(static_cast<pid_t>(pid));
        else
            others.emplace_back(static_cast<pid_t>(pid), static_cast<pid_t>(std::atol(f[1].c_str())));
    }
    ::closedir(dir);
    for (bool grew = !members.empty(); grew;) {
        grew = false;
        for (auto& [pid, parent] : others)
            if (pid > 0 && std::find(members.begin(), members.end(), parent) != members.end()) {
                members.push_back(pid);
                pid = 0;
                grew = true;
            }
    }
    return members;
}

double cpuSecondsOf(const std::vector<pid_t>& processes)
{
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double total = 0;
    for (pid_t pid : processes) {
        const std::vector<std::string> f = statFields(pid);
        if (f.size() > 12)
            total += (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / tick;
    }
    return total;
}

// Processor time the group's processes have used, in seconds. Each process
// has its own limit; the sum is the safe side of the largest.
double groupCpuSeconds(pid_t group)
{
    return cpuSecondsOf(groupMembers(group));
}

// The suite's request pipe (a listening socket under /tmp named
// OSL_PIPE_<uid>_SingleOfficeIPC_<hash>) when one of the group's processes
// holds it: from then on a second launcher hands its request over.
std::string listeningRequestPipe(pid_t group)
{
    std::set<std::string> inodes;
    const std::vector<pid_t> members = groupMembers(group);
    for (pid_t pid : members) {
        const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
        DIR* dir = ::opendir(fdDir.c_str());
        if (!dir)
            continue;
        while (dirent* entry = ::readdir(dir)) {
            char target[128];
            const ssize_t n = ::readlink((fdDir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            target[n] = '\0';
            if (std::strncmp(target, "socket:[", 8) == 0)
                inodes.insert(std::string(target + 8, std::strcspn(target + 8, "]")));
        }
        ::closedir(dir);
    }
    if (inodes.empty())
        return {};
    // Each network namespace lists its own sockets: the sandbox's are seen
    // through the suite's processes. The path is the one the suite sees.
    for (pid_t pid : members) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/net/unix");
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            // Num RefCount Protocol Flags Type St Inode Path
            std::istringstream fields(line);
            std::string num, ref, proto, flags, type, st, inode, path;
            if (!(fields >> num >> ref >> proto >> flags >> type >> st >> inode >> path))
                continue;
            // Flags 00010000: listening.
            if (flags == "00010000" && inodes.count(inode) && path.find("_SingleOfficeIPC_") != std::string::npos)
                return path;
        }
    }
    return {};
}

// Makes every folder of path that is missing.
bool makeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

std::string parentOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

class WarmOffice {
public:
    WarmOffice()
    {
        // Made first, so the temporary root outlives this at exit.
        try {
            engineTempRoot();
        } catch (const std::exception&) {
        }
    }
    ~WarmOffice()
    {
        // A conversion still running at exit does not get to finish there.
        std::unique_lock<std::timed_mutex> turn(busy_, std::defer_lock);
        stop(turn.try_lock_for(std::chrono::seconds(5)));
    }
    WarmOffice(const WarmOffice&) = delete;
    WarmOffice& operator=(const WarmOffice&) = delete;

    std::optional<ToolResult> run(const std::string& soffice, const std::vector<std::string>& args,
        const std::string& workDir, const std::vector<std::string>& outputs,
        const std::function<void(const std::string&)>& seedProfile, const volatile int* abortFlag, bool sandboxed)
    {
        std::unique_lock<std::timed_mutex> turn(busy_, std::try_to_lock);
        if (!turn.owns_lock())
            return std::nullopt; // another conversion has it: this one runs cold
        ToolLimits limits = toolLimits(ExternalTool::libreOffice);
        limits.sandbox.enabled = sandboxed;
        if (running() && (soffice != soffice_ || sandboxed != sandboxed_ || groupCpuSeconds(pid()) > limits.cpuSeconds))
            stop(true); // another program or sandbox, or not a whole conversion's processor time left
        // A suite that twice did not become ready will not: the process's
        // conversions run cold from then on instead of waiting for it.
        if (failedStarts_ >= 2)
            return std::nullopt;
        if (!running() && !start(soffice, limits, seedProfile))
            return std::nullopt;
        if (sandboxed)
            limits.sandbox.sharedTmp = folder_->file("tmp");
        if (!waitReady(abortFlag)) {
            failedStarts_++;
            return std::nullopt;
        }
        failedStarts_ = 0;

        std::vector<std::string> all{"--headless", "--invisible", "--norestore", "--nolockcheck", "--nologo",
            "--nodefault", "--nofirststartwizard", "-env:UserInstallation=" + profileUrl_};
        // The sandboxed suite sees the conversion's files in its own folder.
        const std::string job = folder_->file("job");
        std::vector<std::string> placed = outputs;
        std::string runDir = workDir;
        if (sandboxed) {
            std::optional<std::vector<std::string>> inJob = placeInJob(args, workDir, job);
            if (!inJob)
                return std::nullopt;
            all.insert(all.end(), inJob->begin(), inJob->end());
            for (std::string& out : placed)
                out = mapped(out, workDir, job);
            runDir = folder_->path();
        } else {
            all.insert(all.end(), args.begin(), args.end());
        }

        // The launcher's run is stopped when the caller cancels, the suite
        // spends more than a conversion's processor time or dies.
        enum Why { none, cancelled, cpu, died };
        std::atomic<int> why{none};
        int stopRun = 0;
        std::atomic<bool> finished{false};
        const pid_t group = pid();
        const double cpuBefore = groupCpuSeconds(group);
        std::thread watch([&] {
            // The group's members are looked up now and then, their times at
            // every turn.
            std::vector<pid_t> members = groupMembers(group);
            for (int turn = 1; !finished.load(); turn++) {
                int reason = none;
                if (abortFlag && __atomic_load_n(abortFlag, __ATOMIC_RELAXED))
                    reason = cancelled;
                else if (exited_.load())
                    reason = died;
                else if (turn % 10 == 0) {
                    if (turn % 50 == 0)
                        members = groupMembers(group);
                    if (cpuSecondsOf(members) - cpuBefore > limits.cpuSeconds)
                        reason = cpu;
                }
                if (reason != none) {
                    why = reason;
                    __atomic_store_n(&stopRun, 1, __ATOMIC_RELAXED);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        auto endWatch = [&] {
            finished = true;
            watch.join();
        };
        ToolResult result;
        try {
            // The launcher only hands the request over: quicker to start
            // than the suite, which would do the same.
            result = runTool(officeLauncher(soffice), all, runDir, &stopRun, limits);
        } catch (const ToolCancelled&) {
            endWatch();
            // What the suite was doing for this run goes with it.
            stop(false);
            if (why == cancelled)
                throw;
            if (why == cpu)
                throw ToolError(soffice + " was stopped after using its " + std::to_string(limits.cpuSeconds)
                    + " s of processor time");
            removeOutputs(outputs);
            return std::nullopt;
        } catch (const ToolError&) {
            endWatch();
            stop(false);
            throw;
        }
        endWatch();
        if (sandboxed) {
            for (size_t i = 0; i < outputs.size(); i++) {
                struct stat st {};
                if (::lstat(placed[i].c_str(), &st) == 0 && S_ISREG(st.st_mode) && makeFolders(parentOf(outputs[i])))
                    ::rename(placed[i].c_str(), outputs[i].c_str());
            }
            removeTree(job);
        }
        bool complete = !exited_.load();
        for (const std::string& out : outputs) {
            struct stat st {};
            complete = complete && ::stat(out.c_str(), &st) == 0 && st.st_size > 0;
        }
        if (complete)
            return result;
        // Whatever went wrong there, the cold run decides.
        stop(false);
        removeOutputs(outputs);
        return std::nullopt;
    }

    pid_t pid()
    {
        std::lock_guard<std::mutex> lock(state_);
        return pid_;
    }

    bool running() { return pid() > 0 && !exited_.load(); }

    void stopNow()
    {
        std::lock_guard<std::timed_mutex> turn(busy_);
        stop(true);
    }

private:
    bool start(const std::string& soffice, const ToolLimits& limits,
        const std::function<void(const std::string&)>& seedProfile)
    {
        stop(false);
        try {
            folder_ = std::make_unique<TempFolder>();
        } catch (const ToolError&) {
            return false;
        }
        const std::string profile = folder_->file("profile");
        seedProfile(profile);
        profileUrl_ = warmFileUrl(profile);
        soffice_ = soffice;
        sandboxed_ = limits.sandbox.enabled;
        if (sandboxed_ && ::mkdir(folder_->file("tmp").c_str(), 0700) != 0) {
            stop(false);
            return false;
        }
        // An open (empty) document keeps the suite running: without one it
        // quits once a handed-over conversion has closed its last document.
        const std::string keep = folder_->file("keep.txt");
        std::ofstream(keep, std::ios::binary).flush();
        ToolLimits own = limits;
        if (sandboxed_)
            own.sandbox.sharedTmp = folder_->file("tmp");
        // The suite's whole life: each conversion is held to its own share by
        // the watch above, and the suite restarts before this is near.
        own.cpuSeconds = 2 * limits.cpuSeconds + 60;
        const std::vector<std::string> args{"--headless", "--invisible", "--norestore", "--nolockcheck", "--nologo",
            "--nofirststartwizard", "-env:UserInstallation=" + profileUrl_, keep};
        // Started from a thread of its own that lives as long as the suite:
        // the suite ends with the thread that started it.
        std::promise<pid_t> started;
        std::future<pid_t> startedPid = started.get_future();
        exited_ = false;
        {
            std::lock_guard<std::mutex> lock(state_);
            stopping_ = false;
        }
        const std::string workDir = folder_->path();
        const std::string office = officeBinary(soffice);
        keeper_ = std::thread([this, office, args, workDir, own, &started] {
            pid_t child = 0;
            try {
                child = spawnTool(office, args, workDir, own);
            } catch (const ToolError&) {
                exited_ = true;
                started.set_value(0);
                return;
            }
            {
                std::lock_guard<std::mutex> lock(state_);
                pid_ = child;
            }
            started.set_value(child);
            // A new profile takes a start of its own: the suite asks to be
            // started again, unless it is being stopped.
            for (int again = 0;; again++) {
                int status = 0;
                while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
                if (!WIFEXITED(status) || WEXITSTATUS(status) != kOfficeRestart || again >= 3)
                    break;
                std::lock_guard<std::mutex> lock(state_);
                if (stopping_)
                    break;
                try {
                    child = spawnTool(office, args, workDir, own);
                } catch (const ToolError&) {
                    break;
                }
                pid_ = child;
            }
            exited_ = true;
        });
        if (startedPid.get() <= 0) {
            stop(false);
            return false;
        }
        return true;
    }

    // Waits until the suite is ready for requests; false (and the suite
    // stopped) when it died or was not within 30 s (a cold run's start takes
    // a few), ToolCancelled on cancel.
    bool waitReady(const volatile int* abortFlag)
    {
        if (!requestPipe_.empty())
            return true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!exited_.load() && std::chrono::steady_clock::now() < deadline) {
            if (abortFlag && __atomic_load_n(abortFlag, __ATOMIC_RELAXED)) {
                stop(false);
                throw ToolCancelled();
            }
            // The suite takes requests before it has finished starting, and
            // one it finishes while its own document is not open yet leaves
            // it with none, so it quits: ready once that document is open
            // (the suite has locked it).
            struct stat st {};
            if (::stat(folder_->file(".~lock.keep.txt#").c_str(), &st) == 0) {
                requestPipe_ = listeningRequestPipe(pid());
                if (!requestPipe_.empty())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop(false);
        return false;
    }

    // gently: give the suite a moment to end on its own (at exit), else it
    // is killed with its group at once.
    void stop(bool gently)
    {
        std::lock_guard<std::mutex> stopping(stop_);
        // No restart of the suite from here on, so the group below is its last.
        {
            std::lock_guard<std::mutex> lock(state_);
            stopping_ = true;
        }
        const pid_t group = pid();
        // One stopped while starting may hold its pipe already.
        if (group > 0 && requestPipe_.empty() && !exited_.load())
            requestPipe_ = listeningRequestPipe(group);
        if (group > 0) {
            if (gently && !exited_.load()) {
                ::kill(-group, SIGTERM);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                while (!exited_.load() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::kill(-group, SIGKILL);
        }
        if (keeper_.joinable())
            keeper_.join();
        // The launcher is reaped; the suite itself may still be going down.
        if (group > 0)
            for (int i = 0; i < 200 && !groupMembers(group).empty(); i++) {
                ::kill(-group, SIGKILL);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        // A killed suite leaves its request pipe behind (a sandboxed one in
        // its own /tmp, which goes with its folder).
        if (!requestPipe_.empty() && !sandboxed_) {
            struct stat st {};
            if (::lstat(requestPipe_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid())
                ::unlink(requestPipe_.c_str());
        }
        requestPipe_.clear();
        {
            std::lock_guard<std::mutex> lock(state_);
            pid_ = 0;
        }
        exited_ = true;
        folder_.reset();
    }

    // path, which lies in from, as it lies in to.
    static std::string mapped(const std::string& path, const std::string& from, const std::string& to)
    {
        return path.rfind(from + "/", 0) == 0 ? to + path.substr(from.size()) : path;
    }

    // The arguments with the paths into workDir moved into job, where the
    // files they name are linked and their folders made; nothing when that
    // fails.
    static std::optional<std::vector<std::string>> placeInJob(
        const std::vector<std::string>& args, const std::string& workDir, const std::string& job)
    {
        removeTree(job);
        if (::mkdir(job.c_str(), 0700) != 0)
            return std::nullopt;
        std::vector<std::string> moved;
        for (const std::string& arg : args) {
            const std::string there = mapped(arg, workDir, job);
            if (there != arg) {
                struct stat st {};
                bool ready = false;
                if (::lstat(arg.c_str(), &st) != 0)
                    ready = makeFolders(parentOf(there)); // an output folder the suite makes
                else if (S_ISDIR(st.st_mode))
                    ready = makeFolders(there);
                else if (S_ISREG(st.st_mode))
                    ready = makeFolders(parentOf(there)) && ::link(arg.c_str(), there.c_str()) == 0;
                if (!ready)
                    return std::nullopt;
            }
            moved.push_back(there);
        }
        return moved;
    }

    static void removeOutputs(const std::vector<std::string>& outputs)
    {
        for (const std::string& out : outputs)
            ::unlink(out.c_str());
    }

    std::timed_mutex busy_;
    std::mutex stop_;
    std::mutex state_;
    pid_t pid_ = 0;
    bool stopping_ = false;
    std::atomic<bool> exited_{true};
    std::thread keeper_;
    std::unique_ptr<TempFolder> folder_;
    std::string profileUrl_;
    std::string soffice_;
    bool sandboxed_ = false;
    std::string requestPipe_;
    int failedStarts_ = 0;
};

WarmOffice& warmOffice()
{
    static WarmOffice warm;
    return warm;
}

} // namespace

bool warmOfficeEnabled()
{
    const char* value = std::getenv("ORVEL_OFFICE_WARM");
    return !(value && std::strcmp(value, "0") == 0);
}

std::optional<ToolResult> runWarmOffice(const std::string& soffice, const std::vector<std::string>& args,
    const std::string& workDir, const std::vector<std::string>& outputs,
    const std::function<void(const std::string&)>& seedProfile, const volatile int* abortFlag, bool sandboxed)
{
    if (!warmOfficeEnabled())
        return std::nullopt;
    return warmOffice().run(soffice, args, workDir, outputs, seedProfile, abortFlag, sandboxed);
}

pid_t warmOfficeProcess()
{
    WarmOffice& warm = warmOffice();
    return warm.running() ? warm.pid() : 0;
}

void stopWarmOffice()
{
    warmOffice().stopNow();
}

} // namespace orvel::engine
