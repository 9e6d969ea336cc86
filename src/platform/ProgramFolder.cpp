/*
 * Keeps a process-wide override of the program folder behind a mutex. programFolder returns the
 * override when set, otherwise the executable's folder from /proc/self/exe, otherwise the working
 * folder.
 */
#include "platform/ProgramFolder.h"

#include <mutex>
#include <optional>
#include <system_error>

namespace v5::platform {

namespace {
std::mutex folderMutex;
std::optional<std::filesystem::path> folderOverride;
}  // namespace

std::filesystem::path executablePath() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

std::filesystem::path programFolder() {
    {
        std::lock_guard lock(folderMutex);
        if (folderOverride) return *folderOverride;
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // This current_path overload throws filesystem_error if the working folder cannot be read.
    if (ec) return std::filesystem::current_path();  // no /proc: the best we can do
    return exe.parent_path();
}

void setProgramFolder(const std::filesystem::path& folder) {
    // Made absolute against the working folder at the time of the call, so a later chdir does not
    // move it.
    auto absolute = std::filesystem::absolute(folder).lexically_normal();
    if (!absolute.has_filename() && absolute.has_parent_path())
        absolute = absolute.parent_path();  // "dir/" and "dir" are the same folder
    std::lock_guard lock(folderMutex);
    folderOverride = absolute;
}

void resetProgramFolder() {
    std::lock_guard lock(folderMutex);
    folderOverride.reset();
}

}  // namespace v5::platform
