/*
 * Turns the schema data into the SQL statements that build an exchange database in each engine,
 * and answers column-order questions from the same data. One function-local static per engine is
 * built on first use: it walks the data group by group, writes each statement with the small
 * builders below, and keeps the results both per group and as one flat list. Firebird takes each
 * table's columns as listed. SQLite takes its own columns, then applies the table's moves. Any
 * name the data refers to but lacks throws std::logic_error while a schema is being built.
 */
#include "exchange/ExchangeSchema.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "exchange/SchemaData.h"

namespace v5::exchange {

namespace {

using data::Column;
using data::Table;

// Linear search by exact, case-sensitive name. A name missing from the data is a programming
// error, so it throws instead of returning an empty table.
const Table& table(std::string_view name) {
    for (const auto& t : data::tables)
        if (name == t.name) return t;
    throw std::logic_error("no exchange table " + std::string(name));
}

using ColumnList = std::vector<const Column*>;

// Returns an iterator into the caller's list so that sqliteOrder can erase and insert around it. A
// move that names a column absent from that engine's list throws, and so fails the whole schema.
ColumnList::iterator findColumn(ColumnList& columns, std::string_view name) {
    auto it = std::find_if(columns.begin(), columns.end(), [&](const Column* c) { return c->name == name; });
    if (it == columns.end()) throw std::logic_error("no exchange column " + std::string(name));
    return it;
}

ColumnList firebirdOrder(const Table& t) {
    ColumnList out;
    for (const auto& c : t.columns)
        if (c.firebird) out.push_back(&c);
    return out;
}

ColumnList sqliteOrder(const Table& t) {
    ColumnList out;
    for (const auto& c : t.columns)
        if (c.sqlite) out.push_back(&c);
    // Each move takes its columns out in the move's order, then puts them back as one block right
    // after `after`, which is looked up only once they are gone. Example: A, B, C, D with D moved
    // after A gives A, D, B, C. Moves apply one after another, so each sees the order the one
    // before left. An `after` that is itself being moved throws.
    for (const auto& move : t.sqliteMoves) {
        ColumnList moved;
        for (const char* name : move.columns) {
            auto it = findColumn(out, name);
            moved.push_back(*it);
            out.erase(it);
        }
        out.insert(findColumn(out, move.after) + 1, moved.begin(), moved.end());
    }
    return out;
}

const char* sqliteName(const Column& c) {
    return c.sqliteName ? c.sqliteName : c.name;
}

// The separator has no comma until the first column is written, so the constraint appended after
// the columns is comma-separated too. The callers here never pass an empty column list.
std::string createTable(const Table& t, const ColumnList& columns, bool sqlite) {
    std::string sql = "CREATE TABLE " + std::string(t.name) + " (";
    const char* separator = "\n    ";
    for (const Column* c : columns) {
        sql += separator;
        sql += sqlite ? sqliteName(*c) : c->name;
        sql += ' ';
        sql += sqlite ? c->sqlite : c->firebird;
        separator = ",\n    ";
    }
    if (sqlite && t.sqliteConstraint) sql += separator + std::string(t.sqliteConstraint);
    return sql + "\n)";
}

std::string declareFunction(const data::ExternalFunction& f) {
    std::string sql = "DECLARE EXTERNAL FUNCTION " + std::string(f.name) + "\n";
    // arguments is "" when the function takes none, and testing its first character leaves the
    // argument line out in that case.
    if (*f.arguments) sql += "  " + std::string(f.arguments) + "\n";
    sql += "  RETURNS " + std::string(f.result) + "\n";
    sql += "  ENTRY_POINT '" + std::string(f.entryPoint) + "' MODULE_NAME 'FreeUDFLib'";
    return sql;
}

std::string createDomain(const data::Domain& d) {
    std::string sql = "CREATE DOMAIN " + std::string(d.name) + " AS " + d.type;
    if (d.defaultValue) sql += " DEFAULT " + std::string(d.defaultValue);
    if (d.constraint) sql += " " + std::string(d.constraint);
    return sql;
}

std::string createTrigger(const data::Trigger& t) {
    const std::string id = "NEW." + std::string(t.idColumn);
    std::string sql = "CREATE TRIGGER " + std::string(t.name) + " FOR " + t.table + "\n" +
                      "ACTIVE BEFORE INSERT POSITION " + std::to_string(t.position) + "\nAS\nBEGIN\n";
    // With idColumn ID and alsoZero set, this reads IF (NEW.ID IS NULL OR NEW.ID = 0) THEN NEW.ID
    // = GEN_ID(generator, 1); any other id the insert supplies is kept. whenNull fills only null
    // columns, always then overwrites what was given, and `more` is pasted in just before END.
    sql += "  IF (" + id + " IS NULL" + (t.alsoZero ? " OR " + id + " = 0" : "") + ") THEN\n";
    sql += "    " + id + " = GEN_ID(" + t.generator + ", 1);\n";
    for (const auto& [column, value] : t.whenNull)
        sql += "  IF (NEW." + std::string(column) + " IS NULL) THEN\n    NEW." + column + " = " + value + ";\n";
    for (const auto& [column, value] : t.always) sql += "  NEW." + std::string(column) + " = " + value + ";\n";
    if (t.more) sql += t.more;
    return sql + "END";
}

const data::Domain& domain(std::string_view name) {
    for (const auto& d : data::domains)
        if (name == d.name) return d;
    throw std::logic_error("no domain " + std::string(name));
}

// The order-line procedure takes one parameter per line column, so it is written from the
// table itself and cannot fall out of step with it.
std::string insertOrderLineProcedure() {
    // The parameters are the Firebird columns from NUMEROLINEA through ARTICULO_PROMOCIONADO_SN
    // inclusive, so NUMEROLINEA must come first in the table's order for this range to hold.
    auto columns = firebirdOrder(table("LINEASPEDIDOVENTA"));
    const ColumnList inputs(findColumn(columns, "NUMEROLINEA"), findColumn(columns, "ARTICULO_PROMOCIONADO_SN") + 1);

    // Where the parameter's type is not the column's own: what the tablets pass.
    static const std::array<std::pair<std::string_view, const char*>, 5> typeOf = {{
        {"ESTADO", "VARCHAR(1)"},
        {"TIPODEVOLUCION", "VARCHAR(2)"},
        {"FECHAENTREGA", "TIMESTAMP"},
        {"ALBARANARLINEASN", "INTEGER"},
        {"ARTICULO_PROMOCIONADO_SN", "INTEGER"},
    }};
    // A column with no override takes the type of the domain named by the first word of its
    // Firebird declaration. A column declared with a plain type instead of a domain throws here.
    auto parameterType = [&](const Column& c) -> std::string {
        for (const auto& [name, type] : typeOf)
            if (name == c.name) return type;
        std::string_view decl = c.firebird;
        return domain(decl.substr(0, decl.find(' '))).type;
    };

    std::string sql = "CREATE PROCEDURE PRINSERTARLINEAPEDIDOVENTA (";
    std::string names, values;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Column& c = *inputs[i];
        sql += std::string(i ? ",\n  " : "\n  ") + "PAR" + c.name + " " + parameterType(c);
        // Every sixth name starts a new line: i = 6 and i = 12 break, and the rest are joined by
        // ", ".
        const char* separator = i == 0 ? "" : i % 6 ? ", " : ",\n      ";
        names += separator + std::string(c.name);
        // NUMEROLINEA, the first input, is inserted as :NUMERONUEVO instead of its parameter, so
        // the line number computed in the body replaces the one the caller passes.
        values += separator + (i ? ":PAR" + std::string(c.name) : std::string(":NUMERONUEVO"));
    }
    // NUMERONUEVO is the order's line count plus one, or 1 for an order with no lines. A null
    // tariff is taken from the order's client. The new line's id is then read back by order and
    // line number, highest id first.
    sql += R"()
RETURNS (
  PARIDLINEAPEDIDOVENTA INTEGER)
AS
DECLARE VARIABLE NUMERONUEVO INTEGER;
BEGIN
  SELECT COUNT(*) FROM LINEASPEDIDOVENTA WHERE PEDIDOVENTA_ID = :PARPEDIDOVENTA_ID
    INTO :NUMERONUEVO;
  NUMERONUEVO = COALESCE(NUMERONUEVO, 0) + 1;
  IF (PARTARIFA_ID IS NULL) THEN
    SELECT FIRST 1 C.TARIFA_ID, C.TARIFA_CODIGO, C.TARIFA_NOMBRE
      FROM PEDIDOSVENTA P JOIN CLIENTES C ON C.IDCLIENTES = P.CLIENTE_ID
      WHERE P.IDPEDIDOSVENTA = :PARPEDIDOVENTA_ID
      INTO :PARTARIFA_ID, :PARTARIFA_CODIGO, :PARTARIFA_NOMBRE;
  INSERT INTO LINEASPEDIDOVENTA (
      )" + names +
           R"()
    VALUES (
      )" + values +
           R"();
  SELECT FIRST 1 IDLINEASPEDIDOVENTA FROM LINEASPEDIDOVENTA
    WHERE PEDIDOVENTA_ID = :PARPEDIDOVENTA_ID AND NUMEROLINEA = :NUMERONUEVO
    ORDER BY IDLINEASPEDIDOVENTA DESC
    INTO :PARIDLINEAPEDIDOVENTA;
END)";
    return sql;
}

struct FirebirdSchema {
    std::array<std::vector<std::string>, static_cast<std::size_t>(FirebirdGroup::Comment) + 1> groups;
    std::vector<std::string> all;

    FirebirdSchema() {
        // The binding names the groups in FirebirdGroup order and must name exactly as many as
        // there are groups, or this no longer compiles.
        auto& [functions, domains, generators, tables, keys, indexes, serverTables, triggers, procedures, grants,
               comment] = groups;
        for (const auto& f : data::externalFunctions) functions.push_back(declareFunction(f));
        for (const auto& d : data::domains) domains.push_back(createDomain(d));
        for (const char* g : data::generators) generators.push_back("CREATE GENERATOR " + std::string(g));
        // Alphabetical, but the order lines last, after the orders they refer to.
        const Table* orderLines = nullptr;
        for (const auto& t : data::tables) {
            auto columns = firebirdOrder(t);
            // A table with no Firebird columns exists only in SQLite and gets no statement here.
            if (columns.empty()) continue;
            if (std::string_view(t.name) == "LINEASPEDIDOVENTA")
                orderLines = &t;
            else
                tables.push_back(createTable(t, columns, false));
        }
        // This dereferences orderLines, so the data must hold LINEASPEDIDOVENTA with Firebird
        // columns.
        tables.push_back(createTable(*orderLines, firebirdOrder(*orderLines), false));
        keys.assign(data::keys.begin(), data::keys.end());
        indexes.assign(data::indexes.begin(), data::indexes.end());
        serverTables.assign(data::serverTables.begin(), data::serverTables.end());
        for (const auto& t : data::triggers) triggers.push_back(createTrigger(t));
        procedures = {insertOrderLineProcedure(), data::insertRequestProcedure};
        grants.assign(data::grants.begin(), data::grants.end());
        comment = {data::domainComment};
        // Concatenating in enum order gives the order the statements must run.
        for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
    }
};

struct SqliteSchema {
    std::array<std::vector<std::string>, static_cast<std::size_t>(SqliteGroup::Indexes) + 1> groups;
    std::vector<std::string> all;

    SqliteSchema() {
        for (const auto& t : data::tables) {
            auto columns = sqliteOrder(t);
            // groups[0] and groups[1] are SqliteGroup::Tables and Indexes. SQLite keeps the data's
            // table order, with no exception for the order lines.
            if (!columns.empty()) groups[0].push_back(createTable(t, columns, true));
        }
        groups[1].assign(data::sqliteIndexes.begin(), data::sqliteIndexes.end());
        for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
    }
};

const FirebirdSchema& firebirdSchema() {
    // Built once on the first call; C++11 makes that initialisation thread-safe. If construction
    // throws, the next call tries again.
    static const FirebirdSchema schema;
    return schema;
}

const SqliteSchema& sqliteSchema() {
    static const SqliteSchema schema;
    return schema;
}

}  // namespace

const std::vector<std::string>& firebirdSchemaStatements() {
    return firebirdSchema().all;
}

const std::vector<std::string>& firebirdSchemaStatements(FirebirdGroup group) {
    // at() throws std::out_of_range for a value cast from outside the enum.
    return firebirdSchema().groups.at(static_cast<std::size_t>(group));
}

const std::vector<std::string>& sqliteSchemaStatements() {
    return sqliteSchema().all;
}

const std::vector<std::string>& sqliteSchemaStatements(SqliteGroup group) {
    return sqliteSchema().groups.at(static_cast<std::size_t>(group));
}

std::vector<std::string> firebirdColumns(std::string_view name) {
    std::vector<std::string> out;
    // table() throws for a name the data lacks. A table with no Firebird columns gives an empty
    // list.
    for (const Column* c : firebirdOrder(table(name))) out.emplace_back(c->name);
    return out;
}

std::vector<std::string> sqliteColumns(std::string_view name) {
    std::vector<std::string> out;
    // A column renamed for SQLite appears here under its SQLite name.
    for (const Column* c : sqliteOrder(table(name))) out.emplace_back(sqliteName(*c));
    return out;
}

}  // namespace v5::exchange
