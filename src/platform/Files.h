#pragma once
// Small file operations that the standard library lacks and that several parts need:
// writing a whole buffer, renaming without ever replacing, replacing a file whole, waiting
// for a lock, and an owned descriptor. Errors are reported as in the system calls: false
// with errno set.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace v5::platform {

// Writes all of data, going on after signals and short writes. False with errno set
// (EIO when the device takes nothing).
bool writeAll(int fd, const void* data, std::size_t size);

// Renames fromName (relative to the folder fromDir) to toName (relative to toDir) on one
// file system, and fails with EEXIST when toName exists: nothing is ever replaced.
bool renameNoReplace(int fromDir, const char* fromName, int toDir, const char* toName);

// Replaces `file` whole with `content`: written to a temporary beside it, created anew
// under a random name (never through a link) and renamed over the name, so a reader sees the
// old file or the new one and a link at the name is replaced, never followed. A new file
// gets `mode` (less the umask); an existing one keeps its mode less what it grants others.
// Temporaries that killed writers left beside the file are removed first. Synced: the
// content is on disk before the rename.
enum class Durability { Synced, Unsynced };
bool replaceFile(const std::filesystem::path& file, std::string_view content, mode_t mode,
                 Durability durability = Durability::Synced);

// Takes an exclusive flock on fd, waiting at most `patience` for its holder to let go.
bool lockExclusive(int fd, std::chrono::milliseconds patience);

// A descriptor closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

}  // namespace v5::platform
