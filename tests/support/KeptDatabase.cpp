/*
 * Builds a Firebird database once under a key and returns the kept file on later calls, in any
 * process. An exclusive flock on a per-key lock file serialises builders, and closing its
 * descriptor on every return releases it. A missing file is built under a ".building" name with
 * asynchronous writes, filled by the caller's build function, and renamed only when whole. Older
 * files of the same family with other names are removed once they are more than a day old.
 */
#include "KeptDatabase.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "TestEnv.h"

namespace v5::test {

namespace fs = std::filesystem;

// Each byte is XORed into the hash and then multiplied by the 64-bit FNV prime; passing a previous
// result as h chains several texts into one key.
std::uint64_t fnv1a(std::string_view text, std::uint64_t h) {
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

fs::path keptDatabase(const KeptDatabase& d, const std::function<void(db::FirebirdConnection&)>& build) {
    const fs::path dir = fs::temp_directory_path() / d.folder;
    fs::create_directories(dir);
    // Opening the folder to all users lets the database server, running as another user, create
    // and read files there.
    fs::permissions(dir, fs::perms::all);
    const std::string prefix = d.family + "-";
    const std::string name = prefix + std::to_string(d.key);
    const fs::path file = dir / (name + d.extension);

    // One lock file per key, so builds of different keys do not wait on each other.
    int lock = ::open((dir / (name + ".lock")).c_str(), O_CREAT | O_RDWR, 0666);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + name);
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    // Checked only after the lock is held, so a process that waited on another's build finds the
    // finished file and returns it.
    if (fs::exists(file)) return file;

    // Databases built from older scripts or programs are left behind; a day later they go.
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::error_code ec;
        const std::string other = entry.path().filename().string();
        // Only files starting with "family-" but not with this key's name are candidates, so this
        // key's lock, build and final files are never removed here.
        if (other.rfind(prefix, 0) == 0 && other.rfind(name, 0) != 0 &&
            entry.last_write_time(ec) < fs::file_time_type::clock::now() - std::chrono::hours(24))
            fs::remove(entry.path(), ec);
    }
    const fs::path building = dir / (name + ".building" + d.extension);
    // Clears a half-built file left by a build that stopped before its rename.
    fs::remove(building);
    db::FirebirdConnection::create(sysdba("localhost:" + building.string()))->detach();
    // Credentials through the environment: a command line is visible to every user.
    ::setenv("ISC_USER", "SYSDBA", 1);
    ::setenv("ISC_PASSWORD", sysdbaPassword().c_str(), 1);
    // The tool's exit status is not checked; if it fails, the database keeps its default write
    // mode.
    [[maybe_unused]] int ignored =
        std::system(("gfix -write async localhost:" + building.string() + " >/dev/null 2>&1").c_str());
    {
        auto conn = db::FirebirdConnection::attach(sysdba("localhost:" + building.string()));
        build(*conn);
        conn->detach();
    }
    // The final name appears only after the build has detached, so no process ever opens a partial
    // file under it.
    fs::rename(building, file);
    return file;
}

}  // namespace v5::test
