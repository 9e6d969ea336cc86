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

ErpMark readErpMark(db::Transaction& erp) {
    auto rows = erp.query(
        "SELECT MON$OLDEST_ACTIVE, MON$NEXT_TRANSACTION, CAST(MON$CREATION_DATE AS VARCHAR(30)) FROM MON$DATABASE");
    if (rows.empty()) throw std::runtime_error("MON$DATABASE sin filas");
    const auto& r = rows.front();
    return {.oldestActive = r[0].asInt(), .nextTransaction = r[1].asInt(), .created = textOf(r[2])};
}

std::string changedRowsSql(std::string_view source, const ChangeTest& test) {
    std::string condition;
    for (const auto& t : test.tables) condition += (condition.empty() ? "" : " OR ") + t + ".RDB$RECORD_VERSION >= ?";
    for (const auto& c : test.conditions) condition += (condition.empty() ? "" : " OR ") + ("(" + c + ")");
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

std::vector<db::Value> changedRowsParams(std::vector<db::Value> params, const ChangeTest& test, long long mark) {
    params.insert(params.end(), test.marks(), db::Value(mark));
    return params;
}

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
    auto whole = [](const char* reason) { return ReadPlan{.path = ReadPath::Whole, .since = 0, .why = reason}; };
    if (fullUpdate) return whole(why::fullUpdate);
    if (settings.alwaysWhole) return whole(why::forced);
    if (!stored) return whole(why::first);
    if (stored->query != query) return whole(why::query);
    // A restored copy starts its numbers again: they can be below those already noted.
    if (stored->erpCreated != erp.created || erp.nextTransaction < stored->erpNext ||
        erp.oldestActive < stored->transaction)
        return whole(why::otherErp);
    if (settings.wholeEveryHours > 0 && now - stored->wholeReadAt >= 3600LL * settings.wholeEveryHours)
        return whole(why::periodic);
    return {.path = ReadPath::Changes, .since = stored->transaction, .why = {}};
}

}  // namespace v5::loaders
