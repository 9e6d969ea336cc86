#include "ErpTestSupport.h"

#include "KeptDatabase.h"
#include "SqlScript.h"
#include "StandinData.h"
#include "TestFiles.h"

namespace v5::test {

namespace fs = std::filesystem;

namespace {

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
    if (content == ErpDatabase::Content::Fixture) {
        key = fnv1a(readFile(ERP_FIXTURE_COMMON), key);
        key = fnv1a(readFile(ERP_FIXTURE), key);
    }
    if (content == ErpDatabase::Content::Generated) {
        fs::path exe = fs::read_symlink("/proc/self/exe");
        key = fnv1a(
            std::to_string(fs::last_write_time(exe).time_since_epoch().count()) + std::to_string(fs::file_size(exe)),
            key);
    }
    const char* kinds[] = {"schema", "fixture", "generated"};
    return keptDatabase(
        {.folder = "v5-erp-templates", .family = kinds[static_cast<int>(content)], .key = key, .extension = ".gdb"},
        [&](db::FirebirdConnection& conn) {
            erp::runSqlFile(conn, ERP_SQL_DIR "/erp-schema.sql");
            erp::runSqlFile(conn, ERP_SQL_DIR "/erp-procedures.sql");
            if (content == ErpDatabase::Content::Fixture) {
                erp::runSqlFile(conn, ERP_FIXTURE_COMMON);
                erp::runSqlFile(conn, ERP_FIXTURE);
            }
            if (content == ErpDatabase::Content::Generated) erp::generateStandinData(conn, generatedOptions());
        });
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
