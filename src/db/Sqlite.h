#pragma once
// SQLite back end: UTF-8 text, no busy timeout (a locked file fails at once), DATETIME
// columns read back as timestamps.

#include <memory>
#include <string>

#include "db/Database.h"

namespace v5::db {

namespace sqlite {
struct ConnectionState;
}

class SqliteConnection : public Connection {
public:
    // Opens the file, creating it when it does not exist.
    static std::unique_ptr<SqliteConnection> open(const std::string& path);
    ~SqliteConnection() override;

    Engine engine() const override { return Engine::Sqlite; }
    // SQLite has one transaction per connection; beginning a second one is an error.
    std::unique_ptr<Transaction> begin(const TxOptions& options = {}) override;
    const std::string& path() const { return path_; }

private:
    SqliteConnection(std::shared_ptr<sqlite::ConnectionState> state, std::string path);
    std::shared_ptr<sqlite::ConnectionState> state_;
    std::string path_;
};

// Copies the database at `from` into the file `to` with SQLite's online backup, so that a
// writer elsewhere leaves a consistent copy. `from` is opened read-only (a missing file is
// an error, never created); `to` must already exist (empty), so the caller decides its mode.
void backupSqliteDatabase(const std::string& from, const std::string& to);

}  // namespace v5::db
