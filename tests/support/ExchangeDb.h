#pragma once
// One exchange database of either engine with the whole schema, and the test's own
// connection to look at it and to prepare what a case needs.

#include <memory>
#include <string>
#include <vector>

#include "ExchangeDatabases.h"
#include "TestEnv.h"
#include "db/Database.h"

namespace v5::test {

class ExchangeDb {
public:
    explicit ExchangeDb(db::Engine engine);
    ~ExchangeDb();

    db::Engine engine() const { return engine_; }
    // The plain path an agent record holds.
    const std::string& path() const { return path_; }
    db::Connection& conn();

    // Each in a transaction of its own, committed: the loaders never wait on the test.
    std::vector<db::Row> rows(const std::string& sql, const std::vector<db::Value>& params = {});
    db::Value scalar(const std::string& sql, const std::vector<db::Value>& params = {});
    void exec(const std::string& sql, const std::vector<db::Value>& params = {});

private:
    db::Engine engine_;
    std::unique_ptr<ExchangeFirebird> fb_;
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<db::SqliteConnection> sqlite_;
    std::string path_;
};

std::string engineName(db::Engine engine);

}  // namespace v5::test
