#pragma once
// The database layer every part of the program uses: connections, transactions and
// prepared statements with positional parameters, the same for Firebird and SQLite.
// Parameters and columns are numbered from 0.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/Value.h"

namespace v5::db {

enum class Engine { Firebird, Sqlite };

// Errors carry the server's (or SQLite's) own message text, in UTF-8.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& message, long code = 0, long sqlCode = 0)
        : std::runtime_error(message), code_(code), sqlCode_(sqlCode) {}
    long code() const { return code_; }        // Firebird gds code or SQLite extended code
    long sqlCode() const { return sqlCode_; }  // Firebird SQLCODE, 0 elsewhere
private:
    long code_;
    long sqlCode_;
};

// Transaction parameters. SQLite has one kind of transaction and ignores them.
struct TxOptions {
    enum class Isolation { Snapshot, ReadCommitted };
    Isolation isolation = Isolation::Snapshot;
    bool recordVersion = false;  // read committed only: read the last committed version
    bool wait = true;            // false: a lock conflict fails at once
    bool readOnly = false;
    int lockTimeout = 0;  // seconds a conflicting lock is waited for; 0: without limit

    static TxOptions snapshotWait() { return {}; }  // the server default
    static TxOptions readCommittedNoWait() { return {Isolation::ReadCommitted, true, false, false}; }
    static TxOptions readCommittedWait() { return {Isolation::ReadCommitted, true, true, false}; }
};

class Statement {
public:
    virtual ~Statement() = default;

    virtual std::size_t paramCount() const = 0;
    virtual void bind(std::size_t index, const Value& value) = 0;
    void bindAll(const std::vector<Value>& values);
    virtual void clearBindings() = 0;

    // Runs the statement with the bound parameters. A query opens its cursor (rows come
    // from next()); anything else returns the number of rows it changed.
    virtual std::uint64_t execute() = 0;
    std::uint64_t execute(const std::vector<Value>& values) {
        bindAll(values);
        return execute();
    }
    // The same without the count, which costs Firebird a round trip: for bulk writes.
    virtual void run() { execute(); }
    void run(const std::vector<Value>& values) {
        bindAll(values);
        run();
    }
    // Moves to the next row of the open cursor; false at the end.
    virtual bool next() = 0;
    virtual void close() = 0;  // closes an open cursor early

    virtual std::size_t columnCount() const = 0;
    virtual const std::string& columnName(std::size_t index) const = 0;
    // The kind of value the column holds (text blobs are Text), also when the value is null.
    virtual Value::Type columnType(std::size_t index) const = 0;
    std::size_t columnIndex(std::string_view name) const;  // case-insensitive; throws when absent

    virtual const Value& value(std::size_t index) const = 0;
    const Value& value(std::string_view name) const { return value(columnIndex(name)); }
    bool isNull(std::size_t i) const { return value(i).isNull(); }
    std::int64_t getInt(std::size_t i) const { return value(i).asInt(); }
    double getDouble(std::size_t i) const { return value(i).asDouble(); }
    std::string getText(std::size_t i) const { return value(i).asText(); }
    Timestamp getTimestamp(std::size_t i) const { return value(i).asTimestamp(); }

    // The value moved out of the statement: the column reads unspecified until next().
    virtual Value takeValue(std::size_t index) { return value(index); }

    Row row() const;
    Row takeRow();                // row() moved out of the statement
    std::vector<Row> fetchAll();  // the remaining rows of the cursor, moved out

protected:
    const std::shared_ptr<const ColumnNames>& names() const;  // shared by the rows of a result
    mutable std::shared_ptr<const ColumnNames> rowNames_;
};

class Transaction {
public:
    virtual ~Transaction() = default;  // an active transaction is rolled back

    virtual std::unique_ptr<Statement> prepare(std::string_view sql) = 0;
    virtual void commit() = 0;
    virtual void commitRetaining() = 0;  // commits and goes on in the same context
    virtual void rollback() = 0;
    virtual bool active() const = 0;
    // Starts again after a commit or rollback; statements prepared on it stay usable.
    virtual void start() = 0;

    // One-off helpers: prepare, bind, run.
    std::uint64_t execute(std::string_view sql, const std::vector<Value>& params = {});
    std::vector<Row> query(std::string_view sql, const std::vector<Value>& params = {});
    // The first column of the first row, or null when there is no row.
    Value scalar(std::string_view sql, const std::vector<Value>& params = {});
};

class Connection {
public:
    virtual ~Connection() = default;
    virtual Engine engine() const = 0;
    virtual std::unique_ptr<Transaction> begin(const TxOptions& options = {}) = 0;
};

}  // namespace v5::db
