/*
 * Turns each queued write into a parameterised INSERT or UPDATE on one table and runs the queue in
 * flush(). Prepared statements are cached by a shape string, so rows that write the same columns
 * the same way share one. On Firebird a queue of several writes becomes one EXECUTE BLOCK; when it
 * cannot be prepared or fails, each write is run alone by writeOne, which turns its own exception
 * into that write's outcome.
 */
#include "loaders/RowWriter.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace v5::loaders {

using db::Value;

namespace {

// Many row shapes (copying only the differing columns) must not pile up prepared statements.
constexpr std::size_t kMaxStatements = 64;
// The locator's type inside a block, both for an update's parameter and for an insert's returned
// output.
constexpr const char* kLocatorType = "CHAR(8) CHARACTER SET OCTETS";

}  // namespace

bool plainIdentifier(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    });
}

// capacity_ is at least 1 whatever rowsPerBatch says; every name is checked here, before any
// statement text is built from it.
RowWriter::RowWriter(db::Transaction& tx, const EnginePolicy& engine, std::string table,
                     std::vector<std::string> columns)
    : tx_(tx), engine_(engine), table_(std::move(table)), columns_(std::move(columns)),
      capacity_(std::max<std::size_t>(1, engine.rowsPerBatch)) {
    if (!plainIdentifier(table_)) throw std::invalid_argument("not a table name: " + table_);
    for (const auto& c : columns_)
        if (!plainIdentifier(c)) throw std::invalid_argument("not a column name: " + c);
}

RowWriter::~RowWriter() = default;

void RowWriter::add(Write write) {
    pending_.push_back(std::move(write));
}

// The kind ('R' insert returning the locator, 'I' plain insert, 'U' update), each column position
// as two characters, low byte first, then '.': an insert wanting its locator of columns 0 and 3
// gives 'R', 0, 0, 3, 0, '.'.
void RowWriter::appendShape(std::string& shape, const Write& w) {
    shape += w.insert ? (w.wantLocator ? 'R' : 'I') : 'U';
    for (auto c : w.columns) {
        shape += static_cast<char>(c & 0xff);
        shape += static_cast<char>(c >> 8);
    }
    shape += '.';
}

db::Statement& RowWriter::statement(const std::string& shape, const std::function<std::string()>& sql) {
    auto it = statements_.find(shape);
    if (it != statements_.end()) return *it->second;
    // At the 64th distinct shape every kept statement is destroyed before the new one is prepared,
    // so a reference returned here must not outlive the next call.
    if (statements_.size() >= kMaxStatements) statements_.clear();
    auto stmt = tx_.prepare(sql());
    return *statements_.emplace(shape, std::move(stmt)).first->second;
}

// Columns {0, 2} of (A, B, C) on table T give "INSERT INTO T (A, C) VALUES (?, ?)", or "UPDATE T
// SET A = ?, C = ? WHERE " followed by the locator and " = ?".
std::string RowWriter::singleSql(const Write& w) const {
    std::string sql;
    if (w.insert) {
        sql = "INSERT INTO " + table_ + " (";
        std::string marks;
        for (std::size_t i = 0; i < w.columns.size(); ++i) {
            sql += (i ? ", " : "") + columns_.at(w.columns[i]);
            marks += i ? ", ?" : "?";
        }
        sql += ") VALUES (" + marks + ")";
        if (w.wantLocator) sql += std::string(" RETURNING ") + engine_.locator;
        return sql;
    }
    sql = "UPDATE " + table_ + " SET ";
    for (std::size_t i = 0; i < w.columns.size(); ++i) sql += (i ? ", " : "") + columns_.at(w.columns[i]) + " = ?";
    sql += std::string(" WHERE ") + engine_.locator + " = ?";
    // SQLite's rowid is the id column, which an update may change.
    if (engine_.engine == db::Engine::Sqlite) sql += std::string(" RETURNING ") + engine_.locator;
    return sql;
}

RowWriter::Outcome RowWriter::writeOne(const Write& w) {
    // The outcome starts with the write's own locator, so an update that returns none keeps it.
    Outcome o{w.tag, false, w.locator, {}};
    try {
        shape_.clear();
        appendShape(shape_, w);
        db::Statement& st = statement(shape_, [&] { return singleSql(w); });
        std::size_t i = 0;
        for (; i < w.values.size(); ++i) st.bind(i, *w.values[i]);
        if (!w.insert) st.bind(i, w.locator);
        // A statement with RETURNING must give a row; none means the row was not there, reported
        // like any other exception as this write's error.
        if ((w.insert && w.wantLocator) || (!w.insert && engine_.engine == db::Engine::Sqlite)) {
            st.execute();
            bool found = st.next();
            if (found) o.locator = st.value(0);
            st.close();
            if (!found) throw db::DbError("the row is no longer in " + table_);
        } else {
            st.run();
        }
        o.ok = true;
    } catch (const std::exception& e) {
        o.error = e.what();
    }
    return o;
}

// All pending writes as one EXECUTE BLOCK: parameters in the order of the writes' values
// (an update's locator after its values), one output per insert whose locator is wanted.
std::string RowWriter::blockSql() const {
    std::string params, returns, body;
    std::size_t p = 0, r = 0;
    // Parameters are numbered P0, P1... in the order asked for, which is the order writeBlock
    // binds: an insert of A wanting its locator, then an update of B, takes P0 (A), P1 (B), P2
    // (B's locator) and returns R0, with one SUSPEND so the block yields one row.
    auto param = [&](const std::string& type) {
        std::string name = "P" + std::to_string(p++);
        params += (params.empty() ? "" : ", ") + name + " " + type + " = ?";
        return ":" + name;
    };
    for (const Write& w : pending_) {
        if (w.insert) {
            std::string cols, vals;
            for (std::size_t i = 0; i < w.columns.size(); ++i) {
                const std::string& c = columns_.at(w.columns[i]);
                cols += (i ? ", " : "") + c;
                // TYPE OF COLUMN gives each parameter the column's own type.
                vals += (i ? ", " : "") + param("TYPE OF COLUMN " + table_ + "." + c);
            }
            body += "INSERT INTO " + table_ + " (" + cols + ") VALUES (" + vals + ")";
            if (w.wantLocator) {
                std::string out = "R" + std::to_string(r++);
                returns += (returns.empty() ? "" : ", ") + out + " " + kLocatorType;
                body += std::string(" RETURNING ") + engine_.locator + " INTO :" + out;
            }
            body += ";\n";
        } else {
            std::string sets;
            for (std::size_t i = 0; i < w.columns.size(); ++i) {
                const std::string& c = columns_.at(w.columns[i]);
                sets += (i ? ", " : "") + c + " = " + param("TYPE OF COLUMN " + table_ + "." + c);
            }
            body +=
                "UPDATE " + table_ + " SET " + sets + " WHERE " + engine_.locator + " = " + param(kLocatorType) + ";\n";
        }
    }
    std::string sql = "EXECUTE BLOCK (" + params + ")";
    if (r > 0) sql += " RETURNS (" + returns + ")";
    return sql + " AS BEGIN\n" + body + (r > 0 ? "SUSPEND;\n" : "") + "END";
}

// False when the block fails as a whole.
bool RowWriter::writeBlock(std::vector<Outcome>& out) {
    // 'B' and every write's shape, so the same writes in the same order reuse the block.
    std::string shape = "B";
    std::vector<std::size_t> located;  // writes whose locator the block returns
    for (std::size_t k = 0; k < pending_.size(); ++k) {
        appendShape(shape, pending_[k]);
        if (pending_[k].insert && pending_[k].wantLocator) located.push_back(k);
    }
    db::Statement* st = nullptr;
    try {
        st = &statement(shape, [&] { return blockSql(); });
    } catch (const db::DbError&) {
        // Too large for the server: smaller blocks from now on.
        capacity_ = std::max<std::size_t>(1, pending_.size() / 2);
        return false;
    }
    try {
        std::size_t p = 0;
        for (const Write& w : pending_) {
            for (const db::Value* v : w.values) st->bind(p++, *v);
            if (!w.insert) st->bind(p++, w.locator);
        }
        if (located.empty()) {
            st->run();
        } else {
            st->execute();
            if (!st->next()) throw db::DbError("the block returned no row");
            // Output i belongs to the i-th insert in `located`, built in the same order as
            // blockSql numbered R0, R1...
            for (std::size_t i = 0; i < located.size(); ++i) out[located[i]].locator = st->value(i);
            // The block's end: the rows are in (normally already fetched with the first row).
            while (st->next()) {}
        }
    } catch (const db::DbError&) {
        st->close();
        return false;
    }
    // Only when the whole block went in does every write count as written.
    for (auto& o : out) o.ok = true;
    return true;
}

std::vector<RowWriter::Outcome> RowWriter::flush() {
    std::vector<Outcome> out;
    if (pending_.empty()) return out;
    for (const auto& w : pending_) out.push_back(Outcome{w.tag, false, w.locator, {}});
    bool done = false;
    // One write, or any engine but Firebird, goes straight to writeOne. After a failed block each
    // write is tried alone, so a bad row no longer stops the others; pending_ is emptied in every
    // case.
    if (pending_.size() > 1 && engine_.engine == db::Engine::Firebird) {
        done = writeBlock(out);
        if (!done) {
            for (std::size_t k = 0; k < pending_.size(); ++k) out[k] = writeOne(pending_[k]);
            // Every row goes in alone: the block itself was the trouble.
            if (std::all_of(out.begin(), out.end(), [](const Outcome& o) { return o.ok; }))
                capacity_ = std::max<std::size_t>(1, capacity_ / 2);
            done = true;
        }
    }
    if (!done)
        for (std::size_t k = 0; k < pending_.size(); ++k) out[k] = writeOne(pending_[k]);
    pending_.clear();
    return out;
}

}  // namespace v5::loaders
