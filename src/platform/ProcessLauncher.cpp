/*
 * Runs other programs, either waited for or detached. runAndWait finds the program with
 * findOnPath, builds argv and an optional merged environment, and spawns it with stdin on
 * /dev/null. It then hands the pid to waitAgain, which blocks in waitpid, or polls with WNOHANG
 * and calls whileWaiting between polls. startDetached forks twice so the program loses us as its
 * parent. A close-on-exec pipe tells it whether execve failed in the grandchild.
 */
#include "platform/ProcessLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

// The process environment, passed on as is or used as the base of mergedEnvironment.
extern char** environ;

namespace v5::platform {

namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const fs::path& p) {
    struct stat st {};
    // access checks with the real user and group IDs, not the effective ones.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// argv for exec: the strings stay owned by the caller's vector.
std::vector<char*> makeArgv(const std::string& argv0, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // argv0 comes first and a null pointer ends the list, hence the +2.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(argv0.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

std::optional<fs::path> resolveProgram(const fs::path& program, std::string* error) {
    auto found = findOnPath(program.string());
    if (!found && error) *error = "program not found or not executable: " + program.string();
    return found;
}

// Our environment with the request's entries put over it.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    // The name keeps its '=' so "PATHX=" never matches "PATH=". An entry without '=' gives npos +
    // 1 = 0, an empty name.
    auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=') + 1); };
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // A variable of ours is dropped when any request entry has the same name. The request's
        // entries are appended after, so their values win.
        for (const auto& mine : entries) replaced = replaced || nameOf(mine) == nameOf(entry);
        if (!replaced) out.push_back(std::move(entry));
    }
    out.insert(out.end(), entries.begin(), entries.end());
    return out;
}

}  // namespace

std::optional<fs::path> findOnPath(const std::string& name) {
    // An empty name finds nothing rather than matching a folder.
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) {
        if (isExecutableFile(name)) return fs::path(name);
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    // With no PATH variable, a fixed default list is searched.
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets a trailing ':' yield one last empty folder, which means the current folder. For
    // example, "/bin:" checks /bin/name, then ./name.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        fs::path candidate = (folder.empty() ? fs::path(".") : fs::path(folder)) / name;
        if (isExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

LaunchResult runAndWait(const LaunchRequest& request) {
    LaunchResult result;
    auto program = resolveProgram(request.program, &result.error);
    if (!program) return result;
    if (!request.workingFolder.empty() && !fs::is_directory(request.workingFolder)) {
        result.error = "working folder not found: " + request.workingFolder.string();
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads /dev/null, never our terminal or input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!request.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.workingFolder.c_str());

    std::string argv0 = program->string();
    auto argv = makeArgv(argv0, request.arguments);
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    // A merged copy is built only when the request adds entries; otherwise the child gets environ
    // as it is.
    if (!request.environment.empty()) {
        envStrings = mergedEnvironment(request.environment);
        // envp points into envStrings, which must not grow or be reallocated before posix_spawn.
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    pid_t pid = 0;
    // posix_spawn returns its error number rather than setting errno, hence strerror(rc) below.
    int rc = ::posix_spawn(&pid, argv0.c_str(), &actions, nullptr, argv.data(), envp.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.error = "cannot start " + argv0 + ": " + std::strerror(rc);
        return result;
    }
    result.started = true;
    // waitAgain fills started and pid in the result it returns.
    return waitAgain(pid, request);
}

LaunchResult waitAgain(int pid, const LaunchRequest& request) {
    LaunchResult result{.started = true, .pid = pid};
    int status = 0;
    for (;;) {
        // With whileWaiting, WNOHANG makes waitpid return 0 while the child runs; without it,
        // waitpid blocks until the child ends.
        pid_t done = ::waitpid(pid, &status, request.whileWaiting ? WNOHANG : 0);
        if (done == pid) break;
        // EINTR just loops and waits again.
        if (done < 0 && errno != EINTR) {
            result.error = std::string("cannot wait for the program: ") + std::strerror(errno);
            return result;
        }
        if (done == 0) {
            // Giving up returns finished=false with the pid, so the caller can resume later with
            // waitAgain.
            if (!request.whileWaiting()) return result;
            // A short pause keeps the waiting loop from spinning a whole core.
            std::this_thread::sleep_for(request.pollInterval);
        }
    }
    result.finished = true;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // Follows the shell's convention, so SIGKILL (9) gives 137.
        result.exitCode = 128 + WTERMSIG(status);
        result.error = "ended by signal " + std::to_string(WTERMSIG(status));
    }
    return result;
}

bool startDetached(const fs::path& programPath, const std::vector<std::string>& arguments, std::string* error) {
    auto program = resolveProgram(programPath, error);
    if (!program) return false;
    std::string argv0 = program->string();
    auto argv = makeArgv(argv0, arguments);

    // The grandchild reports a failed exec through this pipe; a clean exec closes it.
    int pipeFds[2];
    // O_CLOEXEC means a successful execve closes the grandchild's write end. The parent's read
    // then sees end of file rather than an error number.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (error) *error = std::string("cannot start ") + argv0 + ": " + std::strerror(errno);
        return false;
    }
    // Double fork: the program is re-parented to init, so it never stays a zombie of ours.
    // Only async-signal-safe calls between fork and exec.
    pid_t child = ::fork();
    if (child < 0) {
        int e = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (error) *error = std::string("cannot start ") + argv0 + ": " + std::strerror(e);
        return false;
    }
    if (child == 0) {
        ::setsid();
        // The middle child exits right away, so the grandchild is adopted by init. setsid before
        // this parts it from our session and terminal.
        pid_t grandchild = ::fork();
        // Exit 1 when the second fork failed, which the parent's status check reports.
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            if (devNull != STDIN_FILENO) ::close(devNull);
        }
        ::execve(argv0.c_str(), argv.data(), environ);
        int e = errno;
        // The errno of a failed execve goes up the pipe as a raw int.
        [[maybe_unused]] auto n = ::write(pipeFds[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    int status = 0;
    // Reaps the middle child, which exits right after its fork.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    int execError = 0;
    ssize_t n;
    do {
        // Returns once the grandchild's write end closes, by exec or by exit, or once it has
        // written its error.
        n = ::read(pipeFds[0], &execError, sizeof execError);
    } while (n < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    // A whole int means execve failed; zero bytes means it succeeded.
    if (n == static_cast<ssize_t>(sizeof execError)) {
        if (error) *error = "cannot start " + argv0 + ": " + std::strerror(execError);
        return false;
    }
    // Reached when the middle child did not exit with 0, as when its second fork failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (error) *error = "cannot start " + argv0;
        return false;
    }
    return true;
}

}  // namespace v5::platform
