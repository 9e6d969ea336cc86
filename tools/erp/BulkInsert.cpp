/*
 * Buffers rows for one table and writes them in blocks through a prepared EXECUTE BLOCK that has
 * one parameter per value. add() queues a row and flushes when a block is full. flush() first
 * flushes every parent registered with after(), so rows that foreign keys point at reach the
 * database first. Statements are cached by row count, so full blocks reuse one statement and only
 * a final, partial block prepares another.
 */
#include "BulkInsert.h"

#include <algorithm>
#include <stdexcept>

namespace v5::erp {

BulkInsert::BulkInsert(db::Transaction& tx, std::string table, std::vector<std::string> columns,
                       std::size_t rowsPerBlock)
    : tx_(tx), table_(std::move(table)), columns_(std::move(columns)), rowsPerBlock_(rowsPerBlock) {
    if (columns_.empty()) throw std::invalid_argument("BulkInsert into " + table_ + " without columns");
    // The default block holds about 1000 parameters divided among the columns, kept within 1 to
    // 100 rows. 7 columns give 142, cut to 100; 40 columns give 25; over 1000 columns give 0,
    // raised to 1.
    if (rowsPerBlock_ == 0) rowsPerBlock_ = std::clamp<std::size_t>(1000 / columns_.size(), 1, 100);
    pending_.reserve(rowsPerBlock_ * columns_.size());
}

void BulkInsert::add(std::vector<db::Value> row) {
    if (row.size() != columns_.size())
        throw std::invalid_argument("BulkInsert into " + table_ + ": " + std::to_string(row.size()) + " values for " +
                                    std::to_string(columns_.size()) + " columns");
    for (auto& v : row) pending_.push_back(std::move(v));
    if (++pendingRows_ == rowsPerBlock_) flush();
}

void BulkInsert::flush() {
    // An empty buffer neither writes nor flushes its parents.
    if (pendingRows_ == 0) return;
    // Parents are flushed before this table even when they are not full, so their pending rows
    // exist before rows that refer to them.
    for (BulkInsert* parent : parents_) parent->flush();
    try {
        block(pendingRows_).run(pending_);
    } catch (const db::DbError& e) {
        // The error is rethrown with the table name prefixed, keeping the server's error and SQL
        // codes.
        throw db::DbError("writing " + table_ + ": " + e.what(), e.code(), e.sqlCode());
    }
    // Counters move only after a successful run, so a failed block stays buffered and count()
    // excludes it.
    count_ += pendingRows_;
    pending_.clear();
    pendingRows_ = 0;
}

db::Statement& BulkInsert::block(std::size_t rows) {
    // operator[] creates an empty slot on first use, and the slot is filled by the prepare below.
    // Each block size is prepared once per BulkInsert.
    auto& stmt = blocks_[rows];
    if (stmt) return *stmt;
    const std::size_t n = columns_.size();
    std::string columnList;
    for (std::size_t c = 0; c < n; ++c) columnList += (c ? ", " : "") + columns_[c];
    std::string sql = "EXECUTE BLOCK (";
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < n; ++c)
            sql += (r || c ? ", P" : "P") + std::to_string(r * n + c) + " TYPE OF COLUMN " + table_ + "." +
                   columns_[c] + " = ?";
    sql += ") AS BEGIN\n";
    for (std::size_t r = 0; r < rows; ++r) {
        sql += "INSERT INTO " + table_ + " (" + columnList + ") VALUES (";
        for (std::size_t c = 0; c < n; ++c) sql += (c ? ", :P" : ":P") + std::to_string(r * n + c);
        sql += ");\n";
    }
    sql += "END";
    stmt = tx_.prepare(sql);
    return *stmt;
}

}  // namespace v5::erp
