#include "TestEnv.h"

#include "platform/FirebirdInstallation.h"

#include <unistd.h>
#include <cstdlib>
#include <stdexcept>

namespace v5::test {

namespace fs = std::filesystem;

std::string sysdbaPassword() {
    if (const char* p = std::getenv("V5_SYSDBA_PASSWORD"); p && *p) return p;
    std::string pw = platform::debianSysdbaPassword();
    if (pw.empty()) throw std::runtime_error("no SYSDBA password: set V5_SYSDBA_PASSWORD or run scripts/firebird");
    return pw;
}

db::FirebirdParams sysdba(const std::string& database) {
    return {database, "SYSDBA", sysdbaPassword(), ""};
}

namespace {

// A Firebird command-line tool as SYSDBA; throws when it fails.
void runTool(const std::string& command) {
    // The password goes through the environment, never on a command line.
    ::setenv("ISC_USER", "SYSDBA", 1);
    ::setenv("ISC_PASSWORD", sysdbaPassword().c_str(), 1);
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

void gfix(const std::string& arguments, const std::filesystem::path& database) {
    runTool("gfix " + arguments + " 'localhost:" + database.string() + "'");
}

void gbak(const std::string& arguments) {
    runTool("gbak " + arguments);
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "v5test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
    // The database server runs as another user and creates its files here.
    fs::permissions(path_, fs::perms::all);
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken the owner's rights away to show a failure.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

ScratchFirebird::ScratchFirebird(const std::string& name) : file_(dir_ / name) {
    conn_ = db::FirebirdConnection::create(sysdba(dsn()));
}

ScratchFirebird::~ScratchFirebird() {
    try {
        if (conn_ && conn_->attached()) conn_->dropDatabase();
    } catch (...) {}
}

std::unique_ptr<db::FirebirdConnection> ScratchFirebird::attachAgain() const {
    return db::FirebirdConnection::attach(sysdba(dsn()));
}

void ScratchFirebird::ddl(std::initializer_list<const char*> statements) {
    for (const char* s : statements) {
        auto tx = conn_->begin();
        tx->execute(s);
        tx->commit();
    }
}

}  // namespace v5::test
