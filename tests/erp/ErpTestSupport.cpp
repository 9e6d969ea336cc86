#include "ErpTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "SqlScript.h"
#include "StandinData.h"

namespace v5::test {

namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::uint64_t fnv1a(const std::string& text, std::uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

erp::GenerateOptions generatedOptions() {
    erp::GenerateOptions o;
    o.size.name = "test";
    o.size.articles = 90;
    o.size.clients = 36;
    o.size.historyDays = 70;
    o.seed = 5301;
    o.today = db::Timestamp{2024, 6, 15};
    return o;
}

// Building a database takes seconds and every test runs in a process of its own, so the
// built file is kept in a shared folder under a name made from what went into it: the
// SQL scripts, and for generated data this test program itself.
fs::path templateFile(ErpDatabase::Content content) {
    std::uint64_t key = fnv1a(readFile(ERP_SQL_DIR "/erp-schema.sql"));
    key = fnv1a(readFile(ERP_SQL_DIR "/erp-procedures.sql"), key);
    if (content == ErpDatabase::Content::Fixture) key = fnv1a(readFile(ERP_FIXTURE), key);
    if (content == ErpDatabase::Content::Generated) {
        fs::path exe = fs::read_symlink("/proc/self/exe");
        key = fnv1a(
            std::to_string(fs::last_write_time(exe).time_since_epoch().count()) + std::to_string(fs::file_size(exe)),
            key);
    }
    fs::path dir = fs::temp_directory_path() / "v5-erp-templates";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    const char* kinds[] = {"schema", "fixture", "generated"};
    std::string name = std::string(kinds[static_cast<int>(content)]) + "-" + std::to_string(key);
    fs::path file = dir / (name + ".gdb");

    int lock = ::open((dir / (name + ".lock")).c_str(), O_CREAT | O_RDWR, 0666);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + name);
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    if (fs::exists(file)) return file;

    // Databases built from older scripts or programs are left behind; a day later they go.
    const std::string kind = kinds[static_cast<int>(content)];
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::error_code ec;
        const std::string other = entry.path().filename().string();
        if (other.rfind(kind + "-", 0) == 0 && other.rfind(name, 0) != 0 &&
            entry.last_write_time(ec) < fs::file_time_type::clock::now() - std::chrono::hours(24))
            fs::remove(entry.path(), ec);
    }
    fs::path building = dir / (name + ".building.gdb");
    fs::remove(building);
    auto conn = db::FirebirdConnection::create(sysdba("localhost:" + building.string()));
    conn->detach();
    // A copy for tests needs no crash safety; without synchronous writes it builds faster.
    // (credentials through the environment: a command line is visible to every user)
    ::setenv("ISC_USER", "SYSDBA", 1);
    ::setenv("ISC_PASSWORD", sysdbaPassword().c_str(), 1);
    std::string gfix = "gfix -write async localhost:" + building.string() + " >/dev/null 2>&1";
    [[maybe_unused]] int ignored = std::system(gfix.c_str());
    conn = db::FirebirdConnection::attach(sysdba("localhost:" + building.string()));
    erp::runSqlFile(*conn, ERP_SQL_DIR "/erp-schema.sql");
    erp::runSqlFile(*conn, ERP_SQL_DIR "/erp-procedures.sql");
    if (content == ErpDatabase::Content::Fixture) erp::runSqlFile(*conn, ERP_FIXTURE);
    if (content == ErpDatabase::Content::Generated) erp::generateStandinData(*conn, generatedOptions());
    conn->detach();
    fs::rename(building, file);
    return file;
}

}  // namespace

ErpDatabase::ErpDatabase(Content content) : file_(dir_ / "erp.gdb") {
    fs::copy_file(templateFile(content), file_);
    // the server, running as its own user, writes the copy
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    conn_ = db::FirebirdConnection::attach(sysdba(dsn()));
}

ErpDatabase::~ErpDatabase() {
    try {
        if (conn_ && conn_->attached()) conn_->dropDatabase();
    } catch (...) {}
}

std::unique_ptr<db::FirebirdConnection> ErpDatabase::attachAgain() const {
    return db::FirebirdConnection::attach(sysdba(dsn()));
}

}  // namespace v5::test
