/*
 * Makes a backup copy of the exchange database under the name backupName gives for the current
 * time. On Firebird it takes the server's backup lock, copies the bytes, releases the lock and
 * runs nbackup -F on the copy. On SQLite it uses the library's backup call. Either way the
 * loaders' exchange transaction is discarded first, the copy file is removed when a step of the
 * copy fails, and the finished copy gets the source's group and permission bits. Failures surface
 * as std::runtime_error.
 */
#include "operations/BackupCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "db/Sqlite.h"
#include "operations/Server.h"
#include "operations/UpdateRun.h"
#include "platform/Files.h"
#include "platform/ProcessLauncher.h"

namespace v5::operations {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
    throw std::runtime_error(what + ": " + std::strerror(error));
}

// The copy's file, created anew and readable by us alone until it is whole.
platform::UniqueFd createPrivate(const std::string& name) {
    std::error_code ec;
    // An existing file is removed so that O_EXCL can create the copy anew. A name that does not
    // exist yet is not an error here.
    fs::remove(name, ec);
    if (ec) throw std::runtime_error("no se puede sustituir " + name + ": " + ec.message());
    platform::UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) fail("no se puede crear " + name, errno);
    return fd;
}

void copyInto(const std::string& from, int to, const std::string& name) {
    platform::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) fail("no se puede leer " + from, errno);
    // Copies in 1 MiB chunks and retries a read interrupted by a signal. The fsync puts the data
    // on disk before the caller ends the backup lock.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("no se puede leer " + from, errno);
        if (n == 0) break;
        if (!platform::writeAll(to, buffer.data(), static_cast<std::size_t>(n)))
            fail("no se puede escribir " + name, errno);
    }
    if (::fsync(to) != 0) fail("no se puede escribir " + name, errno);
}

void takeModeAndGroup(const std::string& source, const std::string& copy) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) fail("no se puede leer " + source, errno);
    // A uid of -1 leaves the owner as it is; only the group is changed.
    if (::chown(copy.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0)
        fail("no se puede dar el grupo a " + copy, errno);
    // Masking with 07777 keeps the permission bits together with the setuid, setgid and sticky
    // bits.
    if (::chmod(copy.c_str(), st.st_mode & 07777) != 0) fail("no se pueden dar los permisos a " + copy, errno);
}

fs::path nbackupTool() {
    // The fixed locations are tried first, then a search by name.
    for (const char* p : {"/usr/bin/nbackup", "/opt/firebird/bin/nbackup"})
        if (auto found = platform::findOnPath(p)) return *found;
    if (auto found = platform::findOnPath("nbackup")) return *found;
    throw std::runtime_error("no se encuentra la herramienta nbackup de Firebird");
}

// The file under the server's backup lock: the server writes to a delta file meanwhile,
// so the copy is the database as it was when the lock was taken.
void copyFirebird(Server& server, const std::string& path, const std::string& name) {
    auto& d = server.datos;
    // The exchange transaction is discarded, and the database is opened with the session's user
    // and password before the lock is taken.
    server.ctx.exchange.discard();
    d.AbrirBD_Tablet_FB(d.sesion.UsuarioSesion, d.sesion.ClaveSesion, path);
    if (std::string e = d.EjecutarSQLTablet("ALTER DATABASE BEGIN BACKUP"); !e.empty()) throw std::runtime_error(e);
    std::string copyError;
    try {
        platform::UniqueFd out = createPrivate(name);
        copyInto(path, out.get(), name);
    } catch (const std::exception& e) {
        copyError = e.what();
    }
    // END BACKUP runs whether or not the copy succeeded, so the lock is released either way. If
    // both fail, the message reports the copy's error.
    const std::string endError = d.EjecutarSQLTablet("ALTER DATABASE END BACKUP");
    if (!copyError.empty() || !endError.empty()) {
        std::error_code ec;
        fs::remove(name, ec);
        throw std::runtime_error(copyError.empty() ? endError : copyError);
    }
    // The copy still says it is locked for backup and would not open: fix it up.
    const platform::LaunchResult r = platform::runAndWait({.program = nbackupTool(), .arguments = {"-F", name}});
    // The copy is removed if nbackup did not start, did not finish, or exited with a non-zero
    // code.
    if (!r.started || !r.finished || r.exitCode != 0) {
        std::error_code ec;
        fs::remove(name, ec);
        throw std::runtime_error("nbackup -F " + name + ": " +
                                 (r.error.empty() ? "código " + std::to_string(r.exitCode) : r.error));
    }
}

void copySqlite(Server& server, const std::string& path, const std::string& name) {
    server.ctx.exchange.discard();
    // Creates the empty 0600 file under the copy's name; its descriptor is closed as soon as the
    // call returns.
    createPrivate(name);
    try {
        db::backupSqliteDatabase(path, name);
    } catch (...) {
        std::error_code ec;
        fs::remove(name, ec);
        throw;
    }
}

}  // namespace

std::string CrearCopiaSeguridad(Server& server, db::Engine engine, const std::string& path) {
    // Copying a missing file would leave nothing worth keeping (and open it as a new one).
    if (!fs::exists(path)) throw std::runtime_error("no existe " + path);
    const std::string name = backupName(path, std::chrono::system_clock::now());
    if (engine == db::Engine::Firebird)
        copyFirebird(server, path, name);
    else
        copySqlite(server, path, name);
    // Runs only after a complete copy, replacing the 0600 mode given at creation.
    takeModeAndGroup(path, name);
    return name;
}

}  // namespace v5::operations
