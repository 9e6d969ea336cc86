#include "platform/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <random>
#include <string>
#include <thread>

namespace v5::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view temporaryMark = ".tmp";

bool sameFile(int fd, const fs::path& name) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
           held.st_dev == named.st_dev;
}

// A temporary file beside the target, created new (O_EXCL, no link followed) under a random
// name and locked for as long as its writer lives; -1 with errno set when none can be made.
int createTemporary(const fs::path& target, mode_t mode, fs::path& temporary) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target;
        temporary += std::string(temporaryMark) + std::to_string(random() % 1000000000);
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno != EEXIST) return -1;
            continue;
        }
        // A sweep may take a copy in the moment before it is locked: then make another.
        if (::flock(fd, LOCK_EX) == 0 && sameFile(fd, temporary)) return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// Temporaries that writers killed before their rename left beside the target (a settings
// file's hold the protected password too). A live writer keeps its copy locked until it has
// been renamed, so a copy whose lock we get is either a dead writer's or already gone.
void removeStaleTemporaries(const fs::path& target) {
    const std::string prefix = target.filename().string() + std::string(temporaryMark);
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path().empty() ? "." : target.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || name.size() == prefix.size() ||
            name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
            continue;
        UniqueFd fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !sameFile(fd.get(), it->path())) continue;
        ::unlink(it->path().c_str());
    }
}

}  // namespace

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool renameNoReplace(int fromDir, const char* fromName, int toDir, const char* toName) {
    if (::renameat2(fromDir, fromName, toDir, toName, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a second link cannot replace anything either.
    if (::linkat(fromDir, fromName, toDir, toName, 0) != 0) return false;
    ::unlinkat(fromDir, fromName, 0);
    return true;
}

bool replaceFile(const fs::path& file, std::string_view content, mode_t mode, Durability durability) {
    removeStaleTemporaries(file);
    fs::path temporary;
    UniqueFd fd(createTemporary(file, mode, temporary));
    if (!fd) return false;
    auto discard = [&] {
        const int error = errno;
        fd.reset();
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    };
    struct stat old {};
    if (::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd.get(), old.st_mode & 07770) != 0)
        return discard();
    if (!writeAll(fd.get(), content.data(), content.size())) return discard();
    if (durability == Durability::Synced && ::fsync(fd.get()) != 0) return discard();
    // Renamed while still locked, so that no sweep of stale copies can take it first.
    if (::rename(temporary.c_str(), file.c_str()) != 0) return discard();
    return ::close(fd.release()) == 0;
}

bool lockExclusive(int fd, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= until) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

}  // namespace v5::platform
