/*
 * Turns an ERP source query into queries for the rows written since a transaction mark. It keeps
 * that mark per agent and data set in MARCAS_LECTURA_ERP, and planRead compares it with
 * readErpMark's numbers to choose a whole read or a read of changes. The rewriting works on the
 * SQL text: words such as " FROM " and " WHERE " are found at parenthesis depth zero, outside
 * quotes, spelled exactly so.
 */
#include "loaders/ErpChanges.h"

#include <cstdio>
#include <stdexcept>

namespace v5::loaders {

namespace {

// Where `token` stands outside any parentheses in [from, to), the last one; npos when nowhere.
std::size_t lastTopLevel(std::string_view sql, std::string_view token, std::size_t to) {
    std::size_t found = std::string_view::npos;
    int depth = 0;
    bool quoted = false;
    // Scans from the start so that depth and quoting are right at each position. A later top-level
    // match replaces an earlier one, and a match running past `to` is not taken. A doubled quote
    // inside a literal toggles twice and leaves the state as it was.
    for (std::size_t i = 0; i < to; ++i) {
        const char c = sql[i];
        if (c == '\'') quoted = !quoted;
        if (quoted) continue;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (depth == 0 && sql.compare(i, token.size(), token) == 0 && i + token.size() <= to) found = i;
    }
    return found;
}

std::string textOf(const db::Value& v) {
    return v.isNull() ? std::string() : v.asText();
}

}  // namespace

// The creation date, cast to 30 characters of text, fits ERP_CREACION and is compared as text by
// planRead.
ErpMark readErpMark(db::Transaction& erp) {
    auto rows = erp.query(
        "SELECT MON$OLDEST_ACTIVE, MON$NEXT_TRANSACTION, CAST(MON$CREATION_DATE AS VARCHAR(30)) FROM MON$DATABASE");
    if (rows.empty()) throw std::runtime_error("MON$DATABASE sin filas");
    const auto& r = rows.front();
    return {.oldestActive = r[0].asInt(), .nextTransaction = r[1].asInt(), .created = textOf(r[2])};
}

namespace {

// The source with `condition` added to its own WHERE condition (or as its WHERE), before its final ORDER BY.
std::string withCondition(std::string_view source, const std::string& condition) {
    // Example: "SELECT A FROM T WHERE X = 1 OR Y = 2 ORDER BY A" with condition C becomes "SELECT
    // A FROM T WHERE (X = 1 OR Y = 2) AND (C) ORDER BY A". Without a WHERE, " WHERE (C)" goes
    // before the ORDER BY. Only a top-level GROUP BY before the ORDER BY is refused.
    std::size_t end = lastTopLevel(source, " ORDER BY ", source.size());
    if (end == std::string_view::npos) end = source.size();
    if (lastTopLevel(source, " GROUP BY ", end) != std::string_view::npos)
        throw std::logic_error("a grouped query cannot be read by its changes");
    const std::size_t where = lastTopLevel(source, " WHERE ", end);
    std::string sql;
    if (where == std::string_view::npos) {
        sql.append(source.substr(0, end)).append(" WHERE (").append(condition).append(")");
    } else {
        // The query's own condition in parentheses: an OR in it must not take the change test.
        sql.append(source.substr(0, where))
            .append(" WHERE (")
            .append(source.substr(where + 7, end - where - 7))
            .append(") AND (")
            .append(condition)
            .append(")");
    }
    return sql.append(source.substr(end));
}

// "a row of any of the tables written at or after the mark"; a table an outer join left out
// counts as not written.
std::string tablesWritten(const std::vector<std::string>& tables) {
    // Tables {A, B} give "COALESCE(A.RDB$RECORD_VERSION, 0) >= ? OR COALESCE(B.RDB$RECORD_VERSION,
    // 0) >= ?": one marker per table, each bound to the mark. An empty list gives an empty
    // condition. RDB$RECORD_VERSION is the number of the transaction that wrote the row's current
    // version.
    std::string condition;
    for (const auto& t : tables)
        condition += (condition.empty() ? "" : " OR ") + ("COALESCE(" + t + ".RDB$RECORD_VERSION, 0) >= ?");
    return condition;
}

// The parameter markers in sql[0, end), outside quoted text.
std::size_t markersBefore(std::string_view sql, std::size_t end) {
    // Uses the same quote toggling as lastTopLevel, so a '?' inside a literal is not counted.
    std::size_t n = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < end && i < sql.size(); ++i) {
        if (sql[i] == '\'') quoted = !quoted;
        if (!quoted && sql[i] == '?') ++n;
    }
    return n;
}

// The source with the group's keys joined before its first table.
std::string drivenBy(std::string_view source, const ChangedGroup& group) {
    const std::size_t from = lastTopLevel(source, " FROM ", source.size());
    if (from == std::string_view::npos) throw std::logic_error("no FROM in the source query");
    // The first table and its alias run up to the first " INNER JOIN ", " LEFT ", " JOIN ", "
    // WHERE " or " ORDER BY " after it. The distinct keys are inner joined before that table on
    // group.joins, so only rows whose key changed remain, each once; the rest of the source is
    // kept as it was.
    const std::size_t first = from + 6;
    std::size_t end = source.size();
    for (const char* next : {" INNER JOIN ", " LEFT ", " JOIN ", " WHERE ", " ORDER BY "})
        if (auto at = source.find(next, first); at != std::string_view::npos) end = std::min(end, at);
    std::string sql(source.substr(0, first));
    sql.append("(SELECT DISTINCT CAMBIADO.CLAVE FROM (")
        .append(group.keys)
        .append(") CAMBIADO (CLAVE)) CAMBIOS INNER JOIN ")
        .append(source.substr(first, end - first))
        .append(" ON ")
        .append(group.joins)
        .append(" = CAMBIOS.CLAVE");
    return sql.append(source.substr(end));
}

}  // namespace

std::vector<ChangeQuery> changedRowsQueries(std::string_view source, const ChangeTest& test,
                                            const std::vector<db::Value>& params, long long mark) {
    std::vector<ChangeQuery> out;
    const std::string written = tablesWritten(test.tables);
    auto marks = [&](std::vector<db::Value> p, std::size_t n) {
        p.insert(p.end(), n, db::Value(mark));
        return p;
    };
    // Reads the rows of which any listed table was written at or after the mark, with one mark per
    // table appended after the caller's parameters.
    if (!test.tables.empty()) out.push_back({withCondition(source, written), marks(params, test.tables.size())});
    for (const auto& g : test.groups) {
        // The group's keys stand where the first table stood: their mark goes after the
        // parameters written before it.
        const std::size_t before = markersBefore(source, lastTopLevel(source, " FROM ", source.size()));
        // Only one mark is inserted, so the keys query must hold exactly one marker. Example:
        // caller parameters {P}, with P in the WHERE, one table and one group: the table query is
        // bound {P, mark} and the group query {mark, P, mark}.
        std::vector<db::Value> p = params;
        p.insert(p.begin() + static_cast<std::ptrdiff_t>(std::min(before, p.size())), db::Value(mark));
        if (test.tables.empty()) {
            out.push_back({drivenBy(source, g), std::move(p)});
        } else {
            // A row whose own tables were written is already read by the first query; NOT (...)
            // keeps it out here, so it comes only once.
            out.push_back({withCondition(drivenBy(source, g), "NOT (" + written + ")"), marks(p, test.tables.size())});
        }
    }
    return out;
}

// Example: alias A in "FROM ARTICULOS A" gives ARTICULOS, and alias ARTICULOS in "JOIN ARTICULOS
// ON" gives itself. Every FROM is tried before any JOIN, and the first match wins.
std::string tableOfAlias(std::string_view source, const std::string& alias) {
    // "FROM T A", "JOIN T A ON": the word before the alias; "FROM A", "JOIN A ON": the alias itself.
    for (const char* keyword : {" FROM ", " JOIN "}) {
        std::size_t at = 0;
        while ((at = source.find(keyword, at)) != std::string_view::npos) {
            at += std::string_view(keyword).size();
            const std::size_t end = source.find_first_of(" ,)", at);
            const std::string table(source.substr(at, end - at));
            if (table == alias) return table;
            if (end != std::string_view::npos && source[end] == ' ') {
                const std::size_t next = source.find_first_of(" ,)", end + 1);
                if (source.substr(end + 1, next - end - 1) == alias) return table;
            }
        }
    }
    throw std::logic_error("no table for the alias " + alias);
}

// Makes one SELECT FIRST 1 per table. Tables and groups with no row written at or after the mark
// are dropped, so liveChangeQueries returns no query when nothing was written.
ChangeTest liveChanges(db::Transaction& erp, std::string_view source, const ChangeTest& test, long long mark) {
    auto written = [&](const std::string& table) {
        return !erp.query("SELECT FIRST 1 1 FROM " + table + " WHERE RDB$RECORD_VERSION >= ?", {mark}).empty();
    };
    ChangeTest live;
    for (const auto& alias : test.tables)
        if (written(tableOfAlias(source, alias))) live.tables.push_back(alias);
    for (const auto& g : test.groups)
        if (written(g.table)) live.groups.push_back(g);
    return live;
}

std::vector<ChangeQuery> liveChangeQueries(db::Transaction& erp, std::string_view source, const ChangeTest& test,
                                           const std::vector<db::Value>& params, long long mark) {
    return changedRowsQueries(source, liveChanges(erp, source, test, mark), params, mark);
}

// The queries built with no parameters and a mark of 0, each followed by ';'; the text depends
// only on the source and the test.
std::string changedRowsText(std::string_view source, const ChangeTest& test) {
    std::string text;
    for (const auto& q : changedRowsQueries(source, test, {}, 0)) text += q.sql + ";";
    return text;
}

// 64-bit FNV-1a over the bytes, printed as 16 lowercase hex digits, the width of the CONSULTA
// column.
std::string queryFingerprint(std::string_view sql) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : sql) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

// On Firebird the table is created only when missing. If creating it fails, a new transaction
// looks again, and the failure is rethrown only when the table is still absent.
void WatermarkTable::ensure(db::Connection& exchange) {
    if (exchange.engine() == db::Engine::Sqlite) {
        auto tx = exchange.begin();
        tx->execute(
            "CREATE TABLE IF NOT EXISTS MARCAS_LECTURA_ERP (AGENTE TEXT NOT NULL, DATOS TEXT NOT NULL, "
            "TRANSACCION INTEGER NOT NULL, ERP_SIGUIENTE INTEGER NOT NULL, ERP_CREACION TEXT NOT NULL, "
            "CONSULTA TEXT NOT NULL, LECTURA_COMPLETA INTEGER NOT NULL, PRIMARY KEY (AGENTE, DATOS))");
        tx->commit();
        return;
    }
    auto tx = exchange.begin();
    const bool there = !tx->query("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'MARCAS_LECTURA_ERP'").empty();
    if (there) {
        tx->commit();
        return;
    }
    try {
        tx->execute(
            "CREATE TABLE MARCAS_LECTURA_ERP (AGENTE VARCHAR(40) NOT NULL, DATOS VARCHAR(120) NOT NULL, "
            "TRANSACCION VARCHAR(20) NOT NULL, ERP_SIGUIENTE VARCHAR(20) NOT NULL, ERP_CREACION VARCHAR(30) NOT NULL, "
            "CONSULTA VARCHAR(16) NOT NULL, LECTURA_COMPLETA VARCHAR(20) NOT NULL, "
            "CONSTRAINT PK_MARCAS_LECTURA_ERP PRIMARY KEY (AGENTE, DATOS))");
        tx->commit();
    } catch (const std::exception&) {
        // Another session made it meanwhile. (Numbers are kept as text: the exchange database
        // speaks dialect 1, which has no 64-bit integers.)
        tx->rollback();
        auto again = exchange.begin();
        if (again->query("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'MARCAS_LECTURA_ERP'").empty()) throw;
        again->commit();
    }
}

std::optional<Watermark> WatermarkTable::find(db::Transaction& exchange, const std::string& agent,
                                              const std::string& key) {
    auto rows = exchange.query(
        "SELECT TRANSACCION, ERP_SIGUIENTE, ERP_CREACION, CONSULTA, LECTURA_COMPLETA FROM MARCAS_LECTURA_ERP "
        "WHERE AGENTE = ? AND DATOS = ?",
        {agent, key});
    if (rows.empty()) return std::nullopt;
    const auto& r = rows.front();
    // On Firebird the values are the text save wrote, read with std::stoll; SQLite's INTEGER
    // columns keep that text as integers.
    auto number = [](const db::Value& v) {
        return v.type() == db::Value::Type::Text ? std::stoll(v.asText()) : v.asInt();
    };
    // A row that does not read as numbers is no watermark: everything is read again.
    try {
        return Watermark{.transaction = number(r[0]),
                         .erpNext = number(r[1]),
                         .erpCreated = textOf(r[2]),
                         .query = textOf(r[3]),
                         .wholeReadAt = number(r[4])};
    } catch (const std::logic_error&) {
        return std::nullopt;
    }
}

void WatermarkTable::forget(db::Transaction& exchange, const std::string& agent, const std::string& dataSet) {
    // Removes the set's own row and every row whose key is the set's name followed by a blank and
    // more.
    exchange.execute("DELETE FROM MARCAS_LECTURA_ERP WHERE AGENTE = ? AND (DATOS = ? OR DATOS LIKE ?)",
                     {agent, dataSet, dataSet + " %"});
}

void WatermarkTable::save(db::Transaction& exchange, const std::string& agent, const std::string& key,
                          const Watermark& w) {
    // The same words on both engines: the row goes and comes back.
    exchange.execute("DELETE FROM MARCAS_LECTURA_ERP WHERE AGENTE = ? AND DATOS = ?", {agent, key});
    exchange.execute(
        "INSERT INTO MARCAS_LECTURA_ERP (AGENTE, DATOS, TRANSACCION, ERP_SIGUIENTE, ERP_CREACION, CONSULTA, "
        "LECTURA_COMPLETA) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {agent, key, std::to_string(w.transaction), std::to_string(w.erpNext), w.erpCreated, w.query,
         std::to_string(w.wholeReadAt)});
}

ReadPlan planRead(const std::optional<Watermark>& stored, const ErpMark& erp, const std::string& query, bool fullUpdate,
                  const ReadSettings& settings, long long now) {
    // Checks run in this order, and the first that holds gives the reason. Only when none holds is
    // the read limited to rows written since the stored transaction.
    auto whole = [](const char* reason) { return ReadPlan{.path = ReadPath::Whole, .since = 0, .why = reason}; };
    if (fullUpdate) return whole(why::fullUpdate);
    if (settings.alwaysWhole) return whole(why::forced);
    if (!stored) return whole(why::first);
    if (stored->query != query) return whole(why::query);
    // A restored copy starts its numbers again: they can be below those already noted.
    if (stored->erpCreated != erp.created || erp.nextTransaction < stored->erpNext ||
        erp.oldestActive < stored->transaction)
        return whole(why::otherErp);
    // Example: with wholeEveryHours 6, a whole read at 1000 and now at 22600, 21600 seconds have
    // passed, so everything is read. A value of 0 turns the periodic read off.
    if (settings.wholeEveryHours > 0 && now - stored->wholeReadAt >= 3600LL * settings.wholeEveryHours)
        return whole(why::periodic);
    return {.path = ReadPath::Changes, .since = stored->transaction, .why = {}};
}

}  // namespace v5::loaders
