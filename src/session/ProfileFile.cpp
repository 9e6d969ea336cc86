/*
 * Keeps a settings file on disk in step with ProfileText. load reads every byte through a
 * descriptor that does not follow a symbolic link and parses the bytes; save passes the whole text
 * to platform::replaceFile with mode 0660. update runs load, the caller's change and save in that
 * order. Each read helper does one full load, and each write helper does one update, so each call
 * reads the file again and, for writes, replaces it.
 */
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

// Owns one descriptor and closes it when the scope ends, so a throw out of load still closes the
// file. Copying is deleted so the descriptor is never closed twice.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

ProfileFile::ProfileFile(fs::path file) : file_(std::move(file)) {}

ProfileText ProfileFile::load() const {
    // With O_NOFOLLOW, open fails with ELOOP when the final path component is a symbolic link, and
    // that case gets its own message.
    Fd fd(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0) {
        // A missing file loads as an empty ProfileText, so the first save creates it.
        if (errno == ENOENT) return {};
        if (errno == ELOOP)
            fail(errno, "the settings file " + file_.string() + " is a symbolic link, which is not followed");
        fail(errno, "cannot read the settings file " + file_.string());
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno, "cannot read the settings file " + file_.string());
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return ProfileText::parse(text);
}

void ProfileFile::save(const ProfileText& text) const {
    // A link at the name is replaced, never followed: what it points to stays as it was.
    if (!platform::replaceFile(file_, text.str(), 0660))
        fail(errno, "cannot write the settings file " + file_.string());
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
