/*
 * Puts SQLite behind the library's Connection, Transaction and Statement interfaces. One
 * ConnectionState, shared through shared_ptr by the connection, its transactions and its
 * statements, keeps the handle open while any of them lives. SqlTransaction issues BEGIN, COMMIT
 * and ROLLBACK, and flags the shared state so only one transaction runs per connection.
 * SqlStatement compiles once, binds library Values, and steps rows into a cached row, turning text
 * in columns declared as dates into timestamps. backupSqliteDatabase copies one database file into
 * another with SQLite's online backup.
 */
#include "db/Sqlite.h"

#include <sqlite3.h>

#include <strings.h>
#include <cctype>
#include <cstring>

namespace v5::db {

namespace sqlite {

struct ConnectionState {
    sqlite3* db = nullptr;
    // Set and cleared only by SqlTransaction. It lets start() refuse a second BEGIN from another
    // transaction object on the same handle, since SQLite cannot nest BEGIN.
    bool inTransaction = false;
    ~ConnectionState() {
        if (db) sqlite3_close_v2(db);  // finalized lazily if statements still live
    }
};

namespace {

// With a handle, the message and the extended code come from that handle's last error. Without
// one, only the generic text for rc is available.
[[noreturn]] void raise(sqlite3* db, int rc) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    long code = db ? sqlite3_extended_errcode(db) : rc;
    throw DbError(msg, code);
}

// SQLite allocates the error text, so it is copied and then freed with sqlite3_free before the
// throw. The code thrown is the primary rc.
void exec(ConnectionState& s, const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(s.db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw DbError(msg, rc);
    }
}

// Matches the whole declared type without case. "date" matches, but "DATETIME(3)" does not.
bool isDateType(const char* decl) {
    return decl &&
           (strcasecmp(decl, "DATETIME") == 0 || strcasecmp(decl, "DATE") == 0 || strcasecmp(decl, "TIMESTAMP") == 0);
}

// SQLite's type affinity rules applied to a declared type; expressions have none (Null).
Value::Type declaredType(const char* decl) {
    // A null declared type means the column is an expression or computed.
    if (!decl) return Value::Type::Null;
    if (isDateType(decl)) return Value::Type::Timestamp;
    std::string d(decl);
    for (auto& c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The order of checks decides overlapping names. "BIGINT" gives Integer and "VARCHAR(20)"
    // gives Text, but "FLOATING POINT" also gives Integer, because "INT" is tested before "FLOA".
    if (d.find("INT") != std::string::npos) return Value::Type::Integer;
    if (d.find("CHAR") != std::string::npos || d.find("CLOB") != std::string::npos ||
        d.find("TEXT") != std::string::npos)
        return Value::Type::Text;
    // An empty declared string, such as a column declared with no type, is treated as Blob.
    if (d.empty() || d.find("BLOB") != std::string::npos) return Value::Type::Blob;
    if (d.find("REAL") != std::string::npos || d.find("FLOA") != std::string::npos ||
        d.find("DOUB") != std::string::npos)
        return Value::Type::Double;
    // For example, "DECIMAL(10,2)" ends here as Double.
    return Value::Type::Double;  // NUMERIC affinity
}

// Dates are stored as text, the form SQLite's own date functions read.
std::string dateText(const Timestamp& t) {
    // Zeroing the fraction makes toString stop at seconds, and three fraction digits are then
    // appended. For example, a fraction of 1234 gives ".123", and the last digit is dropped.
    std::string s = Timestamp{t.year, t.month, t.day, t.hour, t.minute, t.second, 0}.toString();
    if (t.fraction != 0) {
        char ms[16];
        std::snprintf(ms, sizeof ms, ".%03d", t.fraction / 10);
        s += ms;
    }
    return s;
}

}  // namespace

class SqlStatement : public Statement {
public:
    SqlStatement(std::shared_ptr<ConnectionState> conn, std::string_view sql) : conn_(std::move(conn)) {
        const char* tail = nullptr;
        // Only the first statement in sql is compiled, and the tail is ignored. The persistent
        // flag tells SQLite the statement will be reused.
        int rc = sqlite3_prepare_v3(conn_->db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &stmt_, &tail);
        if (rc != SQLITE_OK) raise(conn_->db, rc);
        // A null statement with SQLITE_OK means sql held only whitespace or comments.
        if (!stmt_) throw DbError("empty statement");
        // Column names and declared types are read once here. Each row is decoded into row_, which
        // is sized to match.
        int n = sqlite3_column_count(stmt_);
        for (int i = 0; i < n; ++i) {
            columns_.emplace_back(sqlite3_column_name(stmt_, i));
            const char* decl = sqlite3_column_decltype(stmt_, i);
            dateColumn_.push_back(isDateType(decl));
            types_.push_back(declaredType(decl));
        }
        row_.resize(n);
        params_ = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt_));
    }

    // Finalizing only ends this statement. conn_ keeps the database handle alive until the last
    // holder goes.
    ~SqlStatement() override { sqlite3_finalize(stmt_); }

    std::size_t paramCount() const override { return params_; }

    void bind(std::size_t index, const Value& v) override {
        if (index >= paramCount())
            throw DbError("parameter " + std::to_string(index) + " out of range (the statement takes " +
                          std::to_string(paramCount()) + ")");
        // Binding needs a statement not stepped since its reset (once per row, not per column).
        if (stepped_) reset();
        // Callers count parameters from 0, while SQLite counts from 1.
        int i = static_cast<int>(index) + 1;
        int rc = SQLITE_OK;
        switch (v.type()) {
            case Value::Type::Null: rc = sqlite3_bind_null(stmt_, i); break;
            case Value::Type::Integer: rc = sqlite3_bind_int64(stmt_, i, v.asInt()); break;
            case Value::Type::Double: rc = sqlite3_bind_double(stmt_, i, v.asDouble()); break;
            case Value::Type::Text: {
                const std::string& s = v.textRef();
                // SQLITE_TRANSIENT makes SQLite copy the bytes. This matters for the timestamp
                // case, whose string is destroyed when the case ends.
                rc = sqlite3_bind_text64(stmt_, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            case Value::Type::Timestamp: {
                std::string s = dateText(v.asTimestamp());
                rc = sqlite3_bind_text64(stmt_, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            case Value::Type::Blob: {
                const Bytes& b = v.asBytes();
                rc = sqlite3_bind_blob64(stmt_, i, b.data(), b.size(), SQLITE_TRANSIENT);
                break;
            }
        }
        if (rc != SQLITE_OK) raise(conn_->db, rc);
    }

    void clearBindings() override {
        reset();
        sqlite3_clear_bindings(stmt_);
    }

    std::uint64_t execute() override {
        // Reset restarts the statement without clearing its bindings, so a re-execution reuses the
        // last bound values. The first row is decoded at once and held as pending, so the next
        // call to next() returns it.
        reset();
        pending_ = false;
        done_ = false;
        stepped_ = true;
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            decodeRow();
            pending_ = true;
            return 0;
        }
        if (rc != SQLITE_DONE) {
            // The statement is reset before the throw, so it can be executed again afterwards.
            reset();
            raise(conn_->db, rc);
        }
        done_ = true;
        // Only column-less statements report a change count. For example, an UPDATE touching 3
        // rows returns 3, while a SELECT returns 0.
        return columns_.empty() ? static_cast<std::uint64_t>(sqlite3_changes64(conn_->db)) : 0;
    }

    bool next() override {
        if (pending_) {
            pending_ = false;
            return true;
        }
        if (done_) return false;
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            decodeRow();
            return true;
        }
        done_ = true;
        if (rc != SQLITE_DONE) {
            reset();
            raise(conn_->db, rc);
        }
        // Resetting after the last row ends the statement's run, so it no longer holds its read of
        // the database.
        reset();
        return false;
    }

    // Abandons any rows not yet read. next() returns false until execute runs again.
    void close() override {
        pending_ = false;
        done_ = true;
        reset();
    }

    std::size_t columnCount() const override { return columns_.size(); }
    const std::string& columnName(std::size_t i) const override { return columns_.at(i); }
    const Value& value(std::size_t i) const override { return row_.at(i); }
    // Moves the value out of the cached row. That cell stays moved-from until the next row is
    // decoded.
    Value takeValue(std::size_t i) override { return std::move(row_.at(i)); }
    Value::Type columnType(std::size_t i) const override { return types_.at(i); }

private:
    void reset() {
        sqlite3_reset(stmt_);
        stepped_ = false;
    }

    // Decodes each cell by the storage class of its value, not by its declared type, since SQLite
    // types each value on its own.
    void decodeRow() {
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            int c = static_cast<int>(i);
            switch (sqlite3_column_type(stmt_, c)) {
                case SQLITE_NULL: row_[i] = Value{}; break;
                case SQLITE_INTEGER: row_[i] = Value{static_cast<long long>(sqlite3_column_int64(stmt_, c))}; break;
                case SQLITE_FLOAT: row_[i] = Value{sqlite3_column_double(stmt_, c)}; break;
                case SQLITE_TEXT: {
                    // The text pointer is fetched before the byte count, so the count matches the
                    // UTF-8 text returned. Text in a date column that does not parse is kept as
                    // plain text.
                    std::string_view s(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c)),
                                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)));
                    Timestamp t;
                    if (dateColumn_[i] && Timestamp::parse(s, t))
                        row_[i] = Value{t};
                    else
                        row_[i] = Value{std::string(s)};
                    break;
                }
                default: {
                    // A zero-length blob comes back as a null pointer, which gives empty Bytes.
                    auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, c));
                    auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c));
                    row_[i] = Value{p ? Bytes(p, p + n) : Bytes{}};
                    break;
                }
            }
        }
    }

    std::shared_ptr<ConnectionState> conn_;
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<std::string> columns_;
    std::vector<bool> dateColumn_;
    std::vector<Value::Type> types_;
    std::vector<Value> row_;
    bool pending_ = false;
    // Starts out true, so next() before any execute returns false.
    bool done_ = true;
    bool stepped_ = false;  // stepped since the last reset
    std::size_t params_ = 0;
};

class SqlTransaction : public Transaction {
public:
    explicit SqlTransaction(std::shared_ptr<ConnectionState> conn) : conn_(std::move(conn)) { start(); }
    // Rolls back a transaction still open at destruction. A failing ROLLBACK is swallowed, since a
    // destructor must not throw, and the shared flag is cleared either way.
    ~SqlTransaction() override {
        if (active_) {
            try {
                exec(*conn_, "ROLLBACK");
            } catch (const DbError&) {}
            conn_->inTransaction = false;
        }
    }

    std::unique_ptr<Statement> prepare(std::string_view sql) override {
        return std::make_unique<SqlStatement>(conn_, sql);
    }
    void commit() override {
        requireActive();
        exec(*conn_, "COMMIT");
        active_ = false;
        conn_->inTransaction = false;
    }
    // SQLite has no retaining commit, so this commits and then begins a new transaction. Reads
    // after it may see other connections' commits made in between.
    void commitRetaining() override {
        requireActive();
        exec(*conn_, "COMMIT");
        active_ = false;
        conn_->inTransaction = false;
        start();
    }
    void rollback() override {
        requireActive();
        exec(*conn_, "ROLLBACK");
        active_ = false;
        conn_->inTransaction = false;
    }
    bool active() const override { return active_; }
    void start() override {
        // Both checks run before BEGIN, so a refused start leaves the connection unchanged.
        if (active_) throw DbError("the transaction is already active");
        if (conn_->inTransaction) throw DbError("the SQLite connection already has an active transaction");
        exec(*conn_, "BEGIN");
        active_ = true;
        conn_->inTransaction = true;
    }

private:
    void requireActive() const {
        if (!active_) throw DbError("the transaction is not active");
    }
    std::shared_ptr<ConnectionState> conn_;
    bool active_ = false;
};

}  // namespace sqlite

SqliteConnection::SqliteConnection(std::shared_ptr<sqlite::ConnectionState> state, std::string path)
    : state_(std::move(state)), path_(std::move(path)) {}

SqliteConnection::~SqliteConnection() = default;

// The file is created when it is missing. On failure SQLite may still have allocated a handle,
// which the state's destructor closes when state goes out of scope.
std::unique_ptr<SqliteConnection> SqliteConnection::open(const std::string& path) {
    auto state = std::make_shared<sqlite::ConnectionState>();
    int rc = sqlite3_open_v2(path.c_str(), &state->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = state->db ? sqlite3_errmsg(state->db) : sqlite3_errstr(rc);
        throw DbError("cannot open " + path + ": " + msg, rc);
    }
    // Extended result codes are turned on, so raise() reports the detailed codes.
    sqlite3_extended_result_codes(state->db, 1);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(state, path));
}

// The options are ignored: every transaction is a plain BEGIN on the shared handle.
std::unique_ptr<Transaction> SqliteConnection::begin(const TxOptions&) {
    return std::make_unique<sqlite::SqlTransaction>(state_);
}

// The source opens read-only. The target has no create flag, so the file must already exist.
// Handle closes both on every exit, including throws.
void backupSqliteDatabase(const std::string& from, const std::string& to) {
    struct Handle {
        sqlite3* db = nullptr;
        ~Handle() { sqlite3_close_v2(db); }
    };
    auto openOne = [](Handle& h, const std::string& path, int flags) {
        const int rc = sqlite3_open_v2(path.c_str(), &h.db, flags, nullptr);
        if (rc != SQLITE_OK)
            throw DbError("cannot open " + path + ": " + (h.db ? sqlite3_errmsg(h.db) : sqlite3_errstr(rc)), rc);
    };
    Handle source, target;
    openOne(source, from, SQLITE_OPEN_READONLY);
    openOne(target, to, SQLITE_OPEN_READWRITE);
    sqlite3_backup* backup = sqlite3_backup_init(target.db, "main", source.db, "main");
    if (!backup) throw DbError("cannot copy " + from + ": " + sqlite3_errmsg(target.db), sqlite3_errcode(target.db));
    // A step of -1 copies all pages in one call. Retries allow up to 50 waits of 100 ms, about 5
    // seconds.
    int rc = sqlite3_backup_step(backup, -1);
    // A writer holding the source for a moment: the copy starts again once it lets go.
    for (int tries = 0; (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && tries < 50; ++tries) {
        sqlite3_sleep(100);
        rc = sqlite3_backup_step(backup, -1);
    }
    // The backup object is freed before rc is checked, so it is released on failure too.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw DbError("cannot copy " + from + ": " + sqlite3_errstr(rc), rc);
}

}  // namespace v5::db
