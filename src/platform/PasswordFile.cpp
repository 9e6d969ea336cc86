/*
 * Reads the first line of a password file and returns it without its line end. It checks with stat
 * first, so a missing file or a folder gets its own PasswordFileError message. It then reads in
 * 4096-byte chunks until a newline shows up or kMaxLine bytes are held, so a pipe is read only as
 * far as the first line needs.
 */
#include "platform/PasswordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/Files.h"

namespace v5::platform {

namespace {

// A password is one short line; this much is read at most, so that a device without end
// cannot hold us.
constexpr std::size_t kMaxLine = 64 * 1024;

}  // namespace

std::string readPasswordFile(const std::filesystem::path& file) {
    const std::string name = "el fichero de clave " + file.string();
    auto cannotRead = [&](int error) {
        return PasswordFileError("no se puede leer " + name + ": " + std::strerror(error));
    };

    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) throw PasswordFileError(name + " no existe");
        throw cannotRead(errno);
    }
    if (S_ISDIR(st.st_mode)) throw PasswordFileError(name + " es una carpeta");

    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw cannotRead(errno);
    std::string text;
    char buffer[4096];
    // The loop stops at the first newline or at 64 KiB. At end of input, a last line with no
    // newline is still used.
    while (text.size() < kMaxLine && text.find('\n') == std::string::npos) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw cannotRead(errno);
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // With no newline, find gives npos and substr keeps the whole text. A trailing '\r' of a CRLF
    // file is dropped next.
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (text.empty()) throw PasswordFileError(name + " está vacío");
    if (line.empty()) throw PasswordFileError(name + " tiene vacía la primera línea");
    return line;
}

}  // namespace v5::platform
