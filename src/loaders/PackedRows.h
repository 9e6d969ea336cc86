#pragma once
// Rows kept packed: each row's values encoded one after another (a tag byte, then a varint,
// the bits of a double or the bytes of a text) in chunks that never move, so that a table
// of a few hundred thousand rows costs its data and a pointer a row instead of a Value per
// column. A row is read back by decoding it into a caller's vector, which reuses its texts'
// room from row to row. Rewriting a row appends its new encoding; the old one stays until
// clear(), so a write can be undone by putting the old encoding back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "db/Database.h"

namespace v5::loaders {

class PackedRows {
public:
    using Encoded = const unsigned char*;  // where a row's encoding starts

    PackedRows() = default;
    PackedRows(PackedRows&&) = default;
    PackedRows& operator=(PackedRows&&) = default;

    // Every row goes; the first chunk stays for the next rows.
    void clear();
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    std::size_t width() const { return rows_.empty() ? 0 : width_; }  // the fewest values a row has

    void append(const std::vector<db::Value>& values) { rows_.push_back(encode(values.data(), values.size())); }
    // The current row of a statement, columns [first, first + count).
    void appendFrom(const db::Statement& st, std::size_t first, std::size_t count);
    // Row n gets these values; the encoding it had is returned (for restore()).
    Encoded replace(std::size_t n, const std::vector<db::Value>& values);
    void restore(std::size_t n, Encoded previous) { rows_[n] = previous; }

    // The first `count` values of row n (all when count exceeds them) into `out`, which keeps
    // its size when larger.
    void decode(std::size_t n, std::vector<db::Value>& out, std::size_t count = SIZE_MAX) const;

    // Every row of a query, read as it comes from the cursor (the rows are never held as values).
    static PackedRows query(db::Transaction& tx, std::string_view sql, const std::vector<db::Value>& params = {});
    // The rows of another query with the same columns after these.
    void appendQuery(db::Transaction& tx, std::string_view sql, const std::vector<db::Value>& params = {});
    // The column names of query(); null otherwise.
    const std::shared_ptr<const db::ColumnNames>& names() const { return names_; }

private:
    Encoded encode(const db::Value* values, std::size_t count);
    unsigned char* room(std::size_t bytes);

    std::vector<std::unique_ptr<unsigned char[]>> chunks_;
    std::size_t chunkSize_ = 0;  // of the last chunk
    std::size_t used_ = 0;       // of the last chunk
    std::vector<Encoded> rows_;
    std::size_t width_ = SIZE_MAX;
    std::vector<unsigned char> scratch_;  // one row's encoding before it is placed
    std::shared_ptr<const db::ColumnNames> names_;
};

// The rows a merge reads: held as values, or packed.
class SourceRows {
public:
    virtual ~SourceRows() = default;
    virtual std::size_t size() const = 0;
    virtual std::size_t width() const = 0;  // the fewest values a row has
    // Row n; a packed row is decoded into `scratch`.
    virtual const db::Row& row(std::size_t n, db::Row& scratch) const = 0;
};

class HeldRows final : public SourceRows {
public:
    explicit HeldRows(const std::vector<db::Row>& rows) : rows_(rows) {}
    std::size_t size() const override { return rows_.size(); }
    std::size_t width() const override;
    const db::Row& row(std::size_t n, db::Row&) const override { return rows_[n]; }

private:
    const std::vector<db::Row>& rows_;
};

class PackedSource final : public SourceRows {
public:
    explicit PackedSource(const PackedRows& rows) : rows_(rows) {}
    std::size_t size() const override { return rows_.size(); }
    std::size_t width() const override;
    const db::Row& row(std::size_t n, db::Row& scratch) const override;

private:
    const PackedRows& rows_;
};

}  // namespace v5::loaders
