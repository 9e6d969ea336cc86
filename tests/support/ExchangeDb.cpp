/*
 * Gives a test one exchange database of either engine with the full schema. Firebird goes through
 * ExchangeFirebird, and SQLite goes to a file in a temporary folder owned by this object. conn()
 * picks whichever connection exists. The query and execute helpers each open, use and commit a
 * transaction of their own, so nothing the test does stays open while loaders work.
 */
#include "ExchangeDb.h"

#include <stdexcept>

#include "exchange/ExchangeSchema.h"

namespace v5::test {

// For Firebird the recorded path is the database file itself. For SQLite it is "BDVendalta.sqlite"
// inside the temporary folder, which is created first so the file has somewhere to live.
ExchangeDb::ExchangeDb(db::Engine engine) : engine_(engine) {
    if (engine == db::Engine::Firebird) {
        fb_ = std::make_unique<ExchangeFirebird>();
        path_ = fb_->file().string();
    } else {
        dir_ = std::make_unique<TempDir>();
        path_ = (*dir_ / "BDVendalta.sqlite").string();
        sqlite_ = db::SqliteConnection::open(path_);
        auto errors = runEachCommitted(*sqlite_, exchange::sqliteSchemaStatements());
        if (!errors.empty()) throw std::runtime_error("SQLite exchange schema: " + errors.front());
    }
}

ExchangeDb::~ExchangeDb() = default;

// fb_ is set only for the Firebird engine, so otherwise the SQLite connection opened in the
// constructor is used.
db::Connection& ExchangeDb::conn() {
    if (fb_) return fb_->conn();
    return *sqlite_;
}

// The rows are read before the commit, so the returned values do not depend on the transaction
// staying open.
std::vector<db::Row> ExchangeDb::rows(const std::string& sql, const std::vector<db::Value>& params) {
    auto tx = conn().begin();
    auto out = tx->query(sql, params);
    tx->commit();
    return out;
}

db::Value ExchangeDb::scalar(const std::string& sql, const std::vector<db::Value>& params) {
    auto tx = conn().begin();
    auto v = tx->scalar(sql, params);
    tx->commit();
    return v;
}

void ExchangeDb::exec(const std::string& sql, const std::vector<db::Value>& params) {
    auto tx = conn().begin();
    tx->execute(sql, params);
    tx->commit();
}

std::string engineName(db::Engine engine) {
    return engine == db::Engine::Firebird ? "Firebird" : "SQLite";
}

}  // namespace v5::test
