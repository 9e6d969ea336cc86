#include "session/ProfileFile.h"

#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <random>
#include <system_error>

namespace v5::session {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

constexpr std::string_view temporaryMark = ".tmp";

// A temporary file beside the target, created new (O_EXCL) under a random name and locked
// for as long as its writer lives; -1 with errno set when none can be made.
int createTemporary(const fs::path& target, fs::path& temporary) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target;
        temporary += std::string(temporaryMark) + std::to_string(random() % 1000000000);
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST) return -1;
            continue;
        }
        // A sweep may take a copy in the moment before it is locked: then make another.
        struct stat held {};
        struct stat named {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &held) == 0 && ::lstat(temporary.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

// Temporary copies that writers killed before their rename left beside the target (they
// hold the protected password too). A live writer keeps its copy locked until it has been
// renamed, so a copy whose lock we get is either a dead writer's or already gone.
void removeStaleTemporaries(const fs::path& target) {
    const std::string prefix = target.filename().string() + std::string(temporaryMark);
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path().empty() ? "." : target.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || name.size() == prefix.size() ||
            name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
            continue;
        platform::UniqueFd fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {};
        struct stat named {};
        if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &held) != 0 ||
            ::lstat(it->path().c_str(), &named) != 0 || held.st_ino != named.st_ino || held.st_dev != named.st_dev)
            continue;
        ::unlink(it->path().c_str());
    }
}

}  // namespace

ProfileFile::ProfileFile(fs::path file) : file_(std::move(file)) {}

ProfileText ProfileFile::load() const {
    Fd fd(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.fd < 0) {
        if (errno == ENOENT) return {};
        fail(errno, "cannot read the settings file " + file_.string());
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno, "cannot read the settings file " + file_.string());
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return ProfileText::parse(text);
}

void ProfileFile::save(const ProfileText& text) const {
    // Replace what a link points to, not the link.
    std::error_code ec;
    fs::path target = fs::is_symlink(file_, ec) ? fs::canonical(file_, ec) : file_;
    if (ec) target = file_;
    const std::string what = "cannot write the settings file " + file_.string();

    removeStaleTemporaries(target);
    fs::path temporary;
    int fd = createTemporary(target, temporary);
    if (fd < 0) fail(errno, what);
    auto discard = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        fail(error, what);
    };
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) discard(errno);
    const std::string content = text.str();
    if (!platform::writeAll(fd, content.data(), content.size()) || ::fsync(fd) != 0) discard(errno);
    // Renamed while still locked, so that no sweep of stale copies can take it first.
    if (::rename(temporary.c_str(), target.c_str()) != 0) discard(errno);
    if (::close(fd) != 0) fail(errno, what);
}

void ProfileFile::update(const std::function<void(ProfileText&)>& change) const {
    ProfileText text = load();
    change(text);
    save(text);  // even unchanged: a file that cannot be written is reported at every write
}

std::string ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
    return load().getString(section, key, defaultValue);
}

int ProfileFile::readInt(std::string_view section, std::string_view key, int defaultValue) const {
    return load().getInt(section, key, defaultValue);
}

bool ProfileFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return load().getBool(section, key, defaultValue);
}

void ProfileFile::writeString(std::string_view section, std::string_view key, std::string_view value) const {
    update([&](ProfileText& t) { t.set(section, key, value); });
}

void ProfileFile::writeInt(std::string_view section, std::string_view key, int value) const {
    update([&](ProfileText& t) { t.setInt(section, key, value); });
}

}  // namespace v5::session
