#pragma once
// Fast loading of many rows into one Firebird table: rows are buffered and written
// several at a time through one prepared EXECUTE BLOCK, which saves a round trip per
// row (about five times faster than single inserts on a local server).

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/Database.h"

namespace v5::erp {

class BulkInsert {
public:
    // rowsPerBlock 0: as many rows as keep a block near a thousand parameters.
    BulkInsert(db::Transaction& tx, std::string table, std::vector<std::string> columns, std::size_t rowsPerBlock = 0);

    // One row, values in the order of the columns.
    void add(std::vector<db::Value> row);
    // Writes what is buffered; call before the transaction commits.
    void flush();
    // Rows of this table refer to rows of parent (a foreign key): the parent's buffered
    // rows are written first whenever this table writes.
    void after(BulkInsert& parent) { parents_.push_back(&parent); }
    std::size_t count() const { return count_; }
    const std::string& table() const { return table_; }

private:
    db::Statement& block(std::size_t rows);

    db::Transaction& tx_;
    std::string table_;
    std::vector<std::string> columns_;
    std::size_t rowsPerBlock_;
    std::vector<db::Value> pending_;
    std::size_t pendingRows_ = 0;
    std::size_t count_ = 0;
    std::map<std::size_t, std::unique_ptr<db::Statement>> blocks_;
    std::vector<BulkInsert*> parents_;
};

}  // namespace v5::erp
