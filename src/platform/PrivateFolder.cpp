/*
 * Makes per-run private folders under the temporary folder and removes them. A flock held on the
 * folder's descriptor marks a run as live. The constructor makes the folder with mkdtemp, opens
 * and locks it, then checks by inode that the locked descriptor still names that folder. writeFile
 * and emptyFolder work through the held descriptor, not the path. removeStalePrivateFolders
 * removes same-prefix folders whose lock it can take, which is why the constructor retries when a
 * sweep grabs its folder between mkdtemp and flock.
 */
#include "platform/PrivateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <system_error>

namespace v5::platform {

namespace fs = std::filesystem;

namespace {

std::string prefixOf(std::string_view purpose) {
    return "vendalta5-" + std::string(purpose) + "-";
}

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Two stats name the same file when device and inode agree. This catches a name that was swapped
// between naming and opening.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the files of a folder we hold open (they are ours: nobody else can enter it).
void emptyFolder(int dirFd) {
    // Duplicated because closedir closes the descriptor it is given, while dirFd must stay open
    // for unlinkat and for the caller.
    int fd = ::dup(dirFd);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    ::rewinddir(dir);
    while (const dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        // Plain unlink is tried first. A subfolder fails with EISDIR and is removed only if it is
        // empty, so a non-empty subfolder stays.
        if (::unlinkat(dirFd, e->d_name, 0) != 0 && errno == EISDIR) ::unlinkat(dirFd, e->d_name, AT_REMOVEDIR);
    }
    ::closedir(dir);
}

}  // namespace

fs::path privateFoldersParent() {
    std::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : p;
}

PrivateFolder::PrivateFolder(std::string_view purpose) {
    const std::string what = "cannot create a private folder in " + privateFoldersParent().string();
    // Up to ten tries. A try given up after mkdtemp leaves that folder behind, unlocked.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string pattern = (privateFoldersParent() / (prefixOf(purpose) + "XXXXXX")).string();
        // A mkdtemp failure throws at once with its own errno, without retrying.
        if (!::mkdtemp(pattern.data())) fail(what);  // mode 0700, made new
        UniqueFd fd(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) continue;  // a stale-folder sweep took it between the two calls
        struct stat held {};
        struct stat named {};
        // LOCK_NB gives this try up at once if another process holds the lock, instead of waiting.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &held) != 0 ||
            ::lstat(pattern.c_str(), &named) != 0 || !sameFile(held, named))
            continue;
        path_ = pattern;
        lock_ = std::move(fd);
        return;
    }
    // After ten failed tries, EAGAIN is the errno that fail reports.
    errno = EAGAIN;
    fail(what);
}

PrivateFolder::~PrivateFolder() {
    remove();
}

fs::path PrivateFolder::writeFile(const std::string& name, std::string_view text) const {
    fs::path file = path_ / name;
    // openat through the locked descriptor puts the file in the folder we hold even if its path
    // was renamed. O_EXCL and O_NOFOLLOW refuse an existing name or a link.
    UniqueFd fd(::openat(lock_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) fail("cannot create " + file.string());
    if (!writeAll(fd.get(), text.data(), text.size())) {
        // errno is saved because unlinkat may change it before fail reads it.
        int e = errno;
        ::unlinkat(lock_.get(), name.c_str(), 0);
        errno = e;
        fail("cannot write " + file.string());
    }
    return file;
}

void PrivateFolder::remove() {
    // A second call, or the destructor after remove(), finds lock_ empty and does nothing.
    if (!lock_) return;
    emptyFolder(lock_.get());
    ::rmdir(path_.c_str());
    // Closing the descriptor releases the flock, after the folder is gone.
    lock_.reset();
}

int removeStalePrivateFolders(std::string_view purpose) {
    const std::string prefix = prefixOf(purpose);
    const fs::path parent = privateFoldersParent();
    UniqueFd parentFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd) return 0;
    // dup keeps closedir from closing parentFd. If dup fails, fdopendir gets -1 and returns null.
    DIR* dir = ::fdopendir(::dup(parentFd.get()));
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (!name.starts_with(prefix)) continue;
        struct stat named {};
        // Only real folders owned by the effective user are considered. fstatat does not follow
        // links.
        if (::fstatat(parentFd.get(), e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(named.st_mode) ||
            named.st_uid != ::geteuid())
            continue;
        // Opened again without following links and compared by inode, so a name replaced after
        // fstatat is left alone.
        UniqueFd fd(::openat(parentFd.get(), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat held {};
        // A folder whose lock we get belongs to a run that is over.
        if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &held) != 0 || !sameFile(held, named))
            continue;
        emptyFolder(fd.get());
        // Counts only folders that are actually gone. A folder with a non-empty subfolder fails
        // here and is not counted.
        if (::unlinkat(parentFd.get(), e->d_name, AT_REMOVEDIR) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace v5::platform
