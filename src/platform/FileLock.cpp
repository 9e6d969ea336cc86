/*
 * Takes a file lock and says who holds it. tryLock opens or creates the lock file and tries a
 * non-blocking exclusive flock on it. On success, it rewrites the file with pid, host, start time
 * and what lines in key=value form. When the lock is taken, describeHolder reads those lines back
 * and turns them into the holder text and pid.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <map>
#include <sstream>
#include <system_error>

namespace v5::platform {

namespace {

std::string hostName() {
    char name[256] = {};
    // Zeroing the buffer and passing one byte less keeps the name terminated even when it is
    // truncated.
    if (::gethostname(name, sizeof name - 1) != 0) return "?";
    return name;
}

std::string nowText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
    return text;
}

// Line breaks become spaces, so one value cannot split into extra key=value lines for
// describeHolder.
std::string oneLine(std::string_view text) {
    std::string s(text);
    for (auto& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

// What the holder wrote, in the operator's words, and its process id (0 when unknown).
std::string describeHolder(int fd, int& pid) {
    std::string text;
    char buffer[1024];
    // Reads the whole file from offset 0, retrying on EINTR, until end of file or an error.
    for (off_t at = 0;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    // Each line is split at its first '='; a key that repeats keeps its last value.
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    pid = 0;
    // pid stays 0 when the text is not a number. "pid=1234" gives 1234 and "el proceso 1234".
    std::from_chars(values["pid"].data(), values["pid"].data() + values["pid"].size(), pid);
    if (values["pid"].empty()) return "otro proceso";
    std::string out = "el proceso " + values["pid"];
    if (!values["que"].empty()) out += " (" + values["que"] + ")";
    if (!values["host"].empty()) out += " en " + values["host"];
    if (!values["desde"].empty()) out += ", desde " + values["desde"];
    return out;
}

}  // namespace

bool FileLock::tryLock(std::string_view what) {
    // If this object already holds the lock, it returns true without locking again or rewriting
    // the file.
    if (fd_) return true;
    UniqueFd fd(::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660));
    if (!fd) throw std::system_error(errno, std::generic_category(), "no se puede abrir " + file_.string());
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK)
            throw std::system_error(errno, std::generic_category(), "no se puede bloquear " + file_.string());
        // Returning false lets the local descriptor close, so the object stays unheld.
        holder_ = describeHolder(fd.get(), holderPid_);
        return false;
    }
    const std::string text = "pid=" + std::to_string(::getpid()) + "\nhost=" + oneLine(hostName()) +
                             "\ndesde=" + nowText() + "\nque=" + oneLine(what) + "\n";
    // Who holds it is only a courtesy to those who wait: a failed write keeps the lock.
    if (::ftruncate(fd.get(), 0) == 0) (void)writeAll(fd.get(), text.data(), text.size());
    holder_.clear();
    holderPid_ = 0;
    fd_ = std::move(fd);
    return true;
}

}  // namespace v5::platform
