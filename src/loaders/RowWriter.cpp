#include "loaders/RowWriter.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace v5::loaders {

using db::Value;

namespace {

// Many row shapes (copying only the differing columns) must not pile up prepared statements.
constexpr std::size_t kMaxStatements = 64;
constexpr const char* kLocatorType = "CHAR(8) CHARACTER SET OCTETS";

}  // namespace

bool plainIdentifier(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    });
}

RowWriter::RowWriter(db::Transaction& tx, const EnginePolicy& engine, std::string table,
                     std::vector<std::string> columns)
    : tx_(tx), engine_(engine), table_(std::move(table)), columns_(std::move(columns)),
      capacity_(std::max<std::size_t>(1, engine.rowsPerBatch)) {
    if (!plainIdentifier(table_)) throw std::invalid_argument("not a table name: " + table_);
    for (const auto& c : columns_)
        if (!plainIdentifier(c)) throw std::invalid_argument("not a column name: " + c);
}

RowWriter::~RowWriter() = default;

void RowWriter::add(Write write) { pending_.push_back(std::move(write)); }

db::Statement& RowWriter::statement(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) return *it->second;
    if (statements_.size() >= kMaxStatements) statements_.clear();
    auto stmt = tx_.prepare(sql);
    return *statements_.emplace(sql, std::move(stmt)).first->second;
}

std::string RowWriter::singleSql(const Write& w) const {
    std::string sql;
    if (w.insert) {
        sql = "INSERT INTO " + table_ + " (";
        std::string marks;
        for (std::size_t i = 0; i < w.columns.size(); ++i) {
            sql += (i ? ", " : "") + columns_.at(w.columns[i]);
            marks += i ? ", ?" : "?";
        }
        return sql + ") VALUES (" + marks + ") RETURNING " + engine_.locator;
    }
    sql = "UPDATE " + table_ + " SET ";
    for (std::size_t i = 0; i < w.columns.size(); ++i) sql += (i ? ", " : "") + columns_.at(w.columns[i]) + " = ?";
    sql += std::string(" WHERE ") + engine_.locator + " = ?";
    // SQLite's rowid is the id column, which an update may change.
    if (engine_.engine == db::Engine::Sqlite) sql += std::string(" RETURNING ") + engine_.locator;
    return sql;
}

RowWriter::Outcome RowWriter::writeOne(const Write& w) {
    Outcome o{w.tag, false, w.locator, {}};
    try {
        db::Statement& st = statement(singleSql(w));
        std::size_t i = 0;
        for (; i < w.values.size(); ++i) st.bind(i, w.values[i]);
        if (!w.insert) st.bind(i, w.locator);
        if (w.insert || engine_.engine == db::Engine::Sqlite) {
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

// All pending writes in one EXECUTE BLOCK; false when the block fails as a whole.
bool RowWriter::writeBlock(std::vector<Outcome>& out) {
    std::string params, returns, body;
    std::vector<Value> values;
    std::vector<std::size_t> inserts;
    auto param = [&](const std::string& type, const Value& v) {
        std::string name = "P" + std::to_string(values.size());
        params += (values.empty() ? "" : ", ") + name + " " + type + " = ?";
        values.push_back(v);
        return ":" + name;
    };
    for (std::size_t k = 0; k < pending_.size(); ++k) {
        const Write& w = pending_[k];
        if (w.insert) {
            std::string cols, vals;
            for (std::size_t i = 0; i < w.columns.size(); ++i) {
                const std::string& c = columns_.at(w.columns[i]);
                cols += (i ? ", " : "") + c;
                vals += (i ? ", " : "") + param("TYPE OF COLUMN " + table_ + "." + c, w.values[i]);
            }
            std::string r = "R" + std::to_string(inserts.size());
            returns += (inserts.empty() ? "" : ", ") + r + " " + kLocatorType;
            inserts.push_back(k);
            body += "INSERT INTO " + table_ + " (" + cols + ") VALUES (" + vals + ") RETURNING " + engine_.locator +
                    " INTO :" + r + ";\n";
        } else {
            std::string sets;
            for (std::size_t i = 0; i < w.columns.size(); ++i) {
                const std::string& c = columns_.at(w.columns[i]);
                sets += (i ? ", " : "") + c + " = " + param("TYPE OF COLUMN " + table_ + "." + c, w.values[i]);
            }
            body += "UPDATE " + table_ + " SET " + sets + " WHERE " + engine_.locator + " = " +
                    param(kLocatorType, w.locator) + ";\n";
        }
    }
    std::string sql = "EXECUTE BLOCK (" + params + ")";
    if (!inserts.empty()) sql += " RETURNS (" + returns + ")";
    sql += " AS BEGIN\n" + body + (inserts.empty() ? "" : "SUSPEND;\n") + "END";

    db::Statement* st = nullptr;
    try {
        st = &statement(sql);
    } catch (const db::DbError&) {
        // Too large for the server: smaller blocks from now on.
        capacity_ = std::max<std::size_t>(1, pending_.size() / 2);
        return false;
    }
    try {
        st->bindAll(values);
        if (inserts.empty()) {
            st->run();
        } else {
            st->execute();
            if (!st->next()) throw db::DbError("the block returned no row");
            for (std::size_t i = 0; i < inserts.size(); ++i) out[inserts[i]].locator = st->value(i);
            // The block's end: the rows are in (normally already fetched with the first row).
            while (st->next()) {
            }
        }
    } catch (const db::DbError&) {
        st->close();
        return false;
    }
    for (auto& o : out) o.ok = true;
    return true;
}

std::vector<RowWriter::Outcome> RowWriter::flush() {
    std::vector<Outcome> out;
    if (pending_.empty()) return out;
    for (const auto& w : pending_) out.push_back(Outcome{w.tag, false, w.locator, {}});
    bool done = false;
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
