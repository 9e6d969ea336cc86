#pragma once
// An advisory lock (flock) on a file, held while its object lives, that says who holds it:
// the holder writes its process id, host, start time and what it is doing into the file, so
// that a process that finds the lock taken can tell the operator whom it waits for. The
// lock goes with the process (a killed holder leaves no stale lock); the file stays, as
// removing it would let a newcomer lock a fresh file while the old one is still held. The
// file is opened without following links and created 0660.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace v5::platform {

class FileLock {
public:
    explicit FileLock(std::filesystem::path file) : file_(std::move(file)) {}
    FileLock(FileLock&&) = default;
    FileLock& operator=(FileLock&&) = default;

    // Takes the lock when nobody holds it, saying `what` the holder does ("vendalta5-cli
    // serve"). False when another holds it: holder() then says who. Throws std::system_error
    // when the file cannot be opened or locked.
    bool tryLock(std::string_view what);
    void unlock() { fd_.reset(); }
    bool held() const { return static_cast<bool>(fd_); }

    // Who held the lock when tryLock last found it taken, for the operator:
    // "el proceso 1234 (vendalta5-cli serve) en pc1, desde 15/12/2026 10:00:05".
    const std::string& holder() const { return holder_; }
    // The holder's process id as it wrote it, or 0 when unknown: a process that finds the
    // lock taken can tell whether it holds it itself through another object.
    int holderPid() const { return holderPid_; }
    const std::filesystem::path& path() const { return file_; }

private:
    std::filesystem::path file_;
    UniqueFd fd_;
    std::string holder_;
    int holderPid_ = 0;
};

}  // namespace v5::platform
