#pragma once
// What tests need to reach the real local Firebird server and throwaway files.

#include <filesystem>
#include <memory>
#include <string>

#include "db/Firebird.h"
#include "db/Sqlite.h"

namespace v5::test {

// SYSDBA password: $V5_SYSDBA_PASSWORD, else the file where Debian's package keeps it.
std::string sysdbaPassword();
db::FirebirdParams sysdba(const std::string& database);
// Runs gfix on a database of the test's own through the local server, e.g. "-shut full
// -force 0" (every attachment dies, new ones are refused) or "-online normal"; throws when
// gfix fails.
void gfix(const std::string& arguments, const std::filesystem::path& database);
// Runs gbak the same way, e.g. "-b localhost:DB FILE" or "-c FILE localhost:DB".
void gbak(const std::string& arguments);

// A fresh folder that the Firebird server process may write into; removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A new, empty dialect-1 database created through the local server, dropped at the end.
class ScratchFirebird {
public:
    explicit ScratchFirebird(const std::string& name = "scratch.fdb");
    ~ScratchFirebird();
    db::FirebirdConnection& conn() { return *conn_; }
    std::string dsn() const { return "localhost:" + file_.string(); }
    const std::filesystem::path& file() const { return file_; }
    std::unique_ptr<db::FirebirdConnection> attachAgain() const;
    // Runs each statement in its own transaction (schema set-up).
    void ddl(std::initializer_list<const char*> statements);

private:
    TempDir dir_;
    std::filesystem::path file_;
    std::unique_ptr<db::FirebirdConnection> conn_;
};

}  // namespace v5::test
