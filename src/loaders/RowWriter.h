#pragma once
// Writes the rows a merge posts to one exchange table: inserts that give back the new row's
// locator, and updates of the row a locator names. On Firebird up to a batch of rows goes
// in one EXECUTE BLOCK, one round trip instead of one per row; a block is atomic, so a
// block that fails is written again row by row and each row that fails reports its own
// error while the others are written. Statements are prepared once per shape and kept.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/Database.h"
#include "loaders/EnginePolicy.h"

namespace v5::loaders {

class RowWriter {
public:
    struct Write {
        bool insert = false;
        std::vector<std::size_t> columns;  // positions in the writer's column list
        // One per column, where the caller keeps them unchanged until the flush (no copy per
        // value and row).
        std::vector<const db::Value*> values;
        db::Value locator;        // updates: the row
        bool wantLocator = true;  // inserts: whether the new row's locator is needed
        std::size_t tag = 0;      // the caller's
    };
    struct Outcome {
        std::size_t tag = 0;
        bool ok = false;
        db::Value locator;  // where the row now is
        std::string error;  // the failure's message
    };

    // Table and column names are fixed schema texts: plain identifiers only.
    RowWriter(db::Transaction& tx, const EnginePolicy& engine, std::string table, std::vector<std::string> columns);
    ~RowWriter();

    void add(Write write);
    bool empty() const { return pending_.empty(); }
    bool full() const { return pending_.size() >= capacity_; }
    // Writes what is pending; outcomes in the order the writes were added.
    std::vector<Outcome> flush();

    std::size_t capacity() const { return capacity_; }

private:
    // Statements are kept by the shape of what they write, which is cheaper to build than
    // their text; the text is built only for a shape not met before.
    static void appendShape(std::string& shape, const Write& w);
    db::Statement& statement(const std::string& shape, const std::function<std::string()>& sql);
    std::string singleSql(const Write& w) const;
    std::string blockSql() const;
    Outcome writeOne(const Write& w);
    bool writeBlock(std::vector<Outcome>& out);

    db::Transaction& tx_;
    const EnginePolicy& engine_;
    std::string table_;
    std::vector<std::string> columns_;
    std::size_t capacity_;
    std::vector<Write> pending_;
    std::unordered_map<std::string, std::unique_ptr<db::Statement>> statements_;
    std::string shape_;  // writeOne's, kept to spare an allocation per row
};

// True for the names written into statement texts: letters, digits, '_' and '$'.
bool plainIdentifier(std::string_view name);

}  // namespace v5::loaders
