// The schema statements as a file format: their groups and order, and the tables they create
// in both engines, read back from real databases.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ExchangeDatabases.h"
#include "ExpectedColumns.h"
#include "RecordingPorts.h"
#include "exchange/ExchangeSchema.h"
#include "exchange/SchemaCheck.h"
#include "session/DatosSesion.h"

using namespace v5;
using exchange::FirebirdGroup;
using exchange::SqliteGroup;

namespace {

// The name a statement creates: "CREATE TABLE X (", "DECLARE EXTERNAL FUNCTION X", ...
std::string createdName(const std::string& sql, int word) {
    // Skips word separators: for "CREATE TABLE X (" and word 2, pos becomes 7, then 13, the start
    // of X.
    std::size_t pos = 0;
    for (int i = 0; i < word; ++i) pos = sql.find_first_of(" \n", pos) + 1;
    // The name ends at the next space, newline or parenthesis, so "CREATE TABLE X(" also gives X.
    return sql.substr(pos, sql.find_first_of(" \n(", pos) - pos);
}

std::vector<std::string> createdNames(const std::vector<std::string>& statements, int word) {
    std::vector<std::string> out;
    for (const auto& s : statements) out.push_back(createdName(s, word));
    return out;
}

// Where a column list parts from the expected one, for a readable failure.
std::string firstDifference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // i stops at the first mismatch or at the end of the shorter list; "(end)" stands for the side
    // that ran out. For got {A, B} and want {A, C} the text is "column 2 is B instead of C".
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    auto at = [i](const std::vector<std::string>& v) { return i < v.size() ? v[i] : std::string("(end)"); };
    return "column " + std::to_string(i + 1) + " is " + at(got) + " instead of " + at(want);
}

std::vector<std::string> names(const std::vector<db::Row>& rows) {
    std::vector<std::string> out;
    // Takes the first column of each row as text.
    for (const auto& r : rows) out.push_back(r[0].asText());
    return out;
}

TEST(ExchangeSchemaTest, FirebirdStatementsComeInTheirGroupsAndCounts) {
    struct Case {
        FirebirdGroup group;
        std::size_t count;
        std::string prefix;
    };
    // Listed in creation order; the concatenation check below then shows the full statement list
    // is exactly these groups, in this order, with nothing else.
    const Case cases[] = {
        {FirebirdGroup::ExternalFunctions, 84, "DECLARE EXTERNAL FUNCTION "},
        {FirebirdGroup::Domains, 128, "CREATE DOMAIN "},
        {FirebirdGroup::Generators, 23, "CREATE GENERATOR "},
        {FirebirdGroup::Tables, 25, "CREATE TABLE "},
        {FirebirdGroup::Keys, 8, "ALTER TABLE "},
        {FirebirdGroup::Indexes, 6, "CREATE INDEX "},
        {FirebirdGroup::ServerTables, 1, "CREATE TABLE "},
        {FirebirdGroup::Triggers, 21, "CREATE TRIGGER "},
        {FirebirdGroup::Procedures, 2, "CREATE PROCEDURE "},
        {FirebirdGroup::Grants, 28, "GRANT "},
        {FirebirdGroup::Comment, 1, "COMMENT ON DOMAIN TKVTIPOARTICULO "},
    };
    std::vector<std::string> concatenated;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        const auto& group = exchange::firebirdSchemaStatements(c.group);
        EXPECT_EQ(group.size(), c.count);
        // rfind with a start of 0 can only match at position 0, which makes this a starts-with
        // test.
        for (const auto& s : group) EXPECT_EQ(s.rfind(c.prefix, 0), 0u) << s;
        concatenated.insert(concatenated.end(), group.begin(), group.end());
    }
    EXPECT_EQ(concatenated, exchange::firebirdSchemaStatements());
}

TEST(ExchangeSchemaTest, SqliteStatementsAreTheTablesThenTheIndexes) {
    const auto& tables = exchange::sqliteSchemaStatements(SqliteGroup::Tables);
    const auto& indexes = exchange::sqliteSchemaStatements(SqliteGroup::Indexes);
    EXPECT_EQ(tables.size(), 25u);
    EXPECT_EQ(indexes.size(), 18u);
    for (const auto& s : tables) EXPECT_EQ(s.rfind("CREATE TABLE ", 0), 0u) << s;
    for (const auto& s : indexes) EXPECT_EQ(s.rfind("CREATE INDEX ", 0), 0u) << s;
    auto all = tables;
    all.insert(all.end(), indexes.begin(), indexes.end());
    // The full SQLite list is the tables followed by the indexes, with nothing between them or
    // after them.
    EXPECT_EQ(all, exchange::sqliteSchemaStatements());
}

TEST(ExchangeSchemaTest, ObjectsAreCreatedInAlphabeticalOrderWithTheOrderLinesLast) {
    auto isSorted = [](const std::vector<std::string>& v) { return std::is_sorted(v.begin(), v.end()); };
    // Word 2 is the name in "CREATE DOMAIN X", "CREATE GENERATOR X", "CREATE TABLE X" and "CREATE
    // PROCEDURE X".
    EXPECT_TRUE(isSorted(createdNames(exchange::firebirdSchemaStatements(FirebirdGroup::Domains), 2)));
    EXPECT_TRUE(isSorted(createdNames(exchange::firebirdSchemaStatements(FirebirdGroup::Generators), 2)));
    EXPECT_TRUE(isSorted(createdNames(exchange::sqliteSchemaStatements(SqliteGroup::Tables), 2)));

    auto firebirdTables = createdNames(exchange::firebirdSchemaStatements(FirebirdGroup::Tables), 2);
    ASSERT_FALSE(firebirdTables.empty());
    // LINEASPEDIDOVENTA is the one table out of alphabetical order: it comes last, and the rest
    // must be sorted without it.
    EXPECT_EQ(firebirdTables.back(), "LINEASPEDIDOVENTA");
    firebirdTables.pop_back();
    EXPECT_TRUE(isSorted(firebirdTables));

    EXPECT_EQ(createdNames(exchange::firebirdSchemaStatements(FirebirdGroup::Procedures), 2),
              (std::vector<std::string>{"PRINSERTARLINEAPEDIDOVENTA", "PRINSERTARPETICION"}));
    const auto& keys = exchange::firebirdSchemaStatements(FirebirdGroup::Keys);
    // Every key statement but the last adds a primary key and the last adds a foreign key, so of 8
    // statements 7 are primary keys.
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_NE(keys[i].find(i + 1 < keys.size() ? "PRIMARY KEY" : "FOREIGN KEY"), std::string::npos) << keys[i];
}

TEST(ExchangeSchemaTest, StatementsRunOneByOneInDialectOne) {
    // No terminators (each is sent alone) and no double quotes (string literals in dialect 1).
    for (const auto* statements : {&exchange::firebirdSchemaStatements(), &exchange::sqliteSchemaStatements()})
        for (const auto& s : *statements) {
            EXPECT_NE(s.back(), ';') << s;
            EXPECT_EQ(s.find('"'), std::string::npos) << s;
        }
}

// Runs every statement on an empty database, then counts what the system tables hold.
TEST(FirebirdSchemaTest, EveryStatementRunsOnAFreshDatabaseAndCreatesItsObject) {
    test::ScratchFirebird fb("BDVendalta_PC.FDB");
    // Each statement's error is reported, but the run goes on, so the counts below still show
    // which objects exist.
    for (const auto& error : test::runEachCommitted(fb.conn(), exchange::firebirdSchemaStatements()))
        ADD_FAILURE() << error;

    struct Case {
        const char* what;
        const char* query;
        std::int64_t expected;
    };
    // The counts repeat the group sizes: 26 tables are the 25 tablet tables plus the server's one,
    // and 6 indexes exclude those backing a constraint. The 28 grants reach 24 distinct grantee
    // and table pairs, and the three triggers named in the last-but-one case get no grant at all.
    const Case cases[] = {
        {"external functions", "SELECT COUNT(*) FROM RDB$FUNCTIONS WHERE RDB$MODULE_NAME = 'FreeUDFLib'", 84},
        {"domains", "SELECT COUNT(*) FROM RDB$FIELDS WHERE RDB$FIELD_NAME STARTING WITH 'TKV'", 128},
        {"generators", "SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$SYSTEM_FLAG = 0", 23},
        {"tables, the server's own too", "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0", 26},
        {"keys",
         "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS "
         "WHERE RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'FOREIGN KEY')",
         8},
        {"indexes beyond the keys",
         "SELECT COUNT(*) FROM RDB$INDICES I WHERE COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0 AND NOT EXISTS "
         "(SELECT 1 FROM RDB$RELATION_CONSTRAINTS C WHERE C.RDB$INDEX_NAME = I.RDB$INDEX_NAME)",
         6},
        {"an index led by the delivery notes' client id",
         "SELECT COUNT(*) FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
         "WHERE I.RDB$RELATION_NAME = 'ALBARANESVENTA' AND S.RDB$FIELD_NAME = 'CLIENTE_ID' "
         "AND S.RDB$FIELD_POSITION = 0",
         1},
        {"one client mapping per tablet id and code",
         "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS C JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = "
         "C.RDB$INDEX_NAME WHERE C.RDB$RELATION_NAME = 'CLIENTES_TABLETA_ERP' AND C.RDB$CONSTRAINT_TYPE = 'UNIQUE' "
         "AND S.RDB$FIELD_NAME IN ('TABLETA_ID', 'TABLETA_CODIGO')",
         2},
        {"active before-insert triggers",
         "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0 "
         "AND RDB$TRIGGER_TYPE = 1 AND RDB$TRIGGER_INACTIVE = 0",
         21},
        {"procedures", "SELECT COUNT(*) FROM RDB$PROCEDURES", 2},
        {"tables granted to triggers and procedures",
         "SELECT COUNT(*) FROM (SELECT DISTINCT RDB$USER, RDB$RELATION_NAME FROM RDB$USER_PRIVILEGES "
         "WHERE RDB$USER_TYPE IN (2, 5))",
         24},
        {"all rights on CLIENTES to PUBLIC with grant option",
         "SELECT COUNT(*) FROM RDB$USER_PRIVILEGES WHERE RDB$USER = 'PUBLIC' "
         "AND RDB$RELATION_NAME = 'CLIENTES' AND RDB$GRANT_OPTION = 1",
         5},
        {"grants to the triggers of TARIFASFAMILIAS, EMPRESAS, RUTAS",
         "SELECT COUNT(*) FROM RDB$USER_PRIVILEGES "
         "WHERE RDB$USER IN ('TARIFASFAMILIAS_BI0', 'TREMPRESAS1', 'TRRUTAS1')",
         0},
        {"commented domain",
         "SELECT COUNT(*) FROM RDB$FIELDS WHERE RDB$FIELD_NAME = 'TKVTIPOARTICULO' "
         "AND RDB$DESCRIPTION IS NOT NULL",
         1},
    };
    auto tx = fb.conn().begin();
    for (const auto& c : cases) EXPECT_EQ(tx->scalar(c.query).asInt(), c.expected) << c.what;
}

// A database made before the server's table and the indexes existed gets them at its first
// opening. A table that another attachment is writing refuses its index at once: the
// opening neither waits nor fails, the failure is logged once and the index comes at a
// later opening.
TEST(FirebirdSchemaTest, AnEarlierDatabaseGetsItsIndexesAndServerTableAtItsOpeningsWithoutWaitingForAWriter) {
    test::ExchangeFirebird fb;
    // The server table is the only ServerTables statement; its name goes first in wanted, so the
    // drop loop can tell the table from the indexes.
    auto wanted = createdNames(exchange::firebirdSchemaStatements(FirebirdGroup::ServerTables), 2);
    ASSERT_EQ(wanted, std::vector<std::string>{"CLIENTES_TABLETA_ERP"});
    for (const auto& name : createdNames(exchange::firebirdSchemaStatements(FirebirdGroup::Indexes), 2))
        wanted.push_back(name);
    // Each drop is committed alone, giving a database as it was before these objects existed.
    for (const auto& name : wanted) {
        auto tx = fb.conn().begin();
        tx->execute((name == wanted.front() ? "DROP TABLE " : "DROP INDEX ") + name);
        tx->commit();
    }
    // Lists the wanted names that exist as an index or a table, in wanted's order, so the
    // comparisons below also depend on order.
    auto present = [&] {
        auto tx = fb.conn().begin();
        std::vector<std::string> out;
        for (const auto& name : wanted)
            if (tx->scalar("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?", {name}).asInt() == 1 ||
                tx->scalar("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?", {name}).asInt() == 1)
                out.push_back(name);
        tx->commit();
        return out;
    };
    ASSERT_TRUE(present().empty());

    // A tablet's write on the promotions, not yet committed.
    auto writer = db::FirebirdConnection::attach(test::sysdba(fb.dsn()));
    // A second attachment whose insert stays uncommitted, holding the table the completion wants
    // to index.
    auto written = writer->begin(db::TxOptions::readCommittedWait());
    written->execute("INSERT INTO PROMOCIONES (IDPROMOCIONES, CLIENTE_ID, ACTUALIZARSN) VALUES (7, 1, 0)");

    test::RecordingPorts ports;
    session::TDatosSesion datos{ports, ports};
    // With the completion hooked in, every AbrirBD_Tablet_FB call tries to create whatever is
    // missing.
    datos.completarBDTablet = exchange::completarFirebird;
    auto open = [&] { datos.AbrirBD_Tablet_FB("SYSDBA", test::sysdbaPassword(), fb.file().string()); };
    open();
    open();
    auto allButPromotions = wanted;
    // IDXPROMCLI is the only wanted object on PROMOCIONES, the table being written.
    std::erase(allButPromotions, "IDXPROMCLI");
    EXPECT_EQ(present(), allButPromotions);
    const auto logged = ports.callsOf("log");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].text().find("IDXPROMCLI"), std::string::npos) << logged[0].text();

    // With the write committed, the third opening creates the index, logs nothing more, and the
    // writer's row survives.
    written->commit();
    open();
    EXPECT_EQ(present(), wanted);
    EXPECT_EQ(ports.callsOf("log").size(), 1u);
    auto tx = fb.conn().begin();
    EXPECT_EQ(tx->scalar("SELECT COUNT(*) FROM PROMOCIONES WHERE IDPROMOCIONES = 7").asInt(), 1);
    tx->commit();
}

// Each Firebird table's columns must match the expected list both on the server and in
// exchange::firebirdColumns.
TEST(FirebirdSchemaTest, TablesHaveTheirColumnsInOrder) {
    test::ExchangeFirebird fb;
    auto tx = fb.conn().begin();
    std::vector<std::string> expectedNames;
    for (const auto& t : test::expectedTables()) {
        if (t.firebird.empty()) continue;
        SCOPED_TRACE(t.name);
        expectedNames.push_back(t.name);
        auto columns =
            names(tx->query("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? "
                            "ORDER BY RDB$FIELD_POSITION",
                            {t.name}));
        EXPECT_EQ(columns, t.firebird) << firstDifference(columns, t.firebird);
        EXPECT_EQ(exchange::firebirdColumns(t.name), t.firebird);
    }
    auto tables =
        names(tx->query("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1"));
    // Beside the tablets' tables, only the server's own.
    for (const auto& own : createdNames(exchange::firebirdSchemaStatements(FirebirdGroup::ServerTables), 2))
        std::erase(tables, own);
    EXPECT_EQ(tables, expectedNames);
}

TEST(FirebirdSchemaTest, EveryColumnIsDeclaredThroughADomainButTheRouteDaysAndAlcoholTotals) {
    test::ExchangeFirebird fb;
    auto tx = fb.conn().begin();
    // A column typed directly gets a generated domain whose name does not start with TKV, so
    // exactly these columns appear.
    auto withoutDomain =
        names(tx->query("SELECT TRIM(RDB$RELATION_NAME) || '.' || TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
                        "WHERE RDB$SYSTEM_FLAG = 0 AND RDB$FIELD_SOURCE NOT STARTING WITH 'TKV' ORDER BY 1"));
    EXPECT_EQ(withoutDomain,
              (std::vector<std::string>{"CLIENTES_RUTAS.DOMINGO", "CLIENTES_RUTAS.JUEVES", "CLIENTES_RUTAS.LUNES",
                                        "CLIENTES_RUTAS.MARTES", "CLIENTES_RUTAS.MIERCOLES", "CLIENTES_RUTAS.POSICION",
                                        "CLIENTES_RUTAS.SABADO", "CLIENTES_RUTAS.VIERNES",
                                        "LINEASALBARANVENTA.ALCOHOL_TOTAL", "LINEASALBARANVENTA.ALCOHOL_UNIDAD"}));
}

class SqliteSchemaTest : public ::testing::Test {
protected:
    // All statements run in one transaction; a failing one is reported by its first line and the
    // rest still run.
    SqliteSchemaTest() {
        auto tx = conn->begin();
        for (const auto& s : exchange::sqliteSchemaStatements()) {
            try {
                tx->execute(s);
            } catch (const db::DbError& e) {
                ADD_FAILURE() << s.substr(0, s.find('\n')) << ": " << e.what();
            }
        }
        tx->commit();
    }
    test::TempDir dir;
    // dir is declared first, so it exists before the database is opened in it and outlives the
    // connection.
    std::unique_ptr<db::SqliteConnection> conn = db::SqliteConnection::open((dir / "BDVendalta.sqlite").string());
};

TEST_F(SqliteSchemaTest, TablesHaveTheirColumnsInOrderWithTheirIdAsRowId) {
    auto tx = conn->begin();
    std::vector<std::string> expectedNames;
    for (const auto& t : test::expectedTables()) {
        if (t.sqlite.empty()) continue;
        SCOPED_TRACE(t.name);
        expectedNames.push_back(t.name);
        auto info = tx->query("PRAGMA table_info(" + t.name + ")");
        auto columns = names(tx->query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {t.name}));
        EXPECT_EQ(columns, t.sqlite) << firstDifference(columns, t.sqlite);
        EXPECT_EQ(exchange::sqliteColumns(t.name), t.sqlite);
        // An id column is the row id, so a row written without one gets the next.
        if (!info.empty() && info[0]["name"].asText().rfind("ID", 0) == 0) {
            EXPECT_EQ(info[0]["type"].asText(), "INTEGER");
            EXPECT_EQ(info[0]["pk"].asInt(), 1);
        }
    }
    // Internal sqlite_ tables are excluded, and the name order requires the SQLite tables in
    // expectedTables to be alphabetical.
    EXPECT_EQ(names(tx->query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
                              "ORDER BY name")),
              expectedNames);
}

TEST_F(SqliteSchemaTest, ClientRoutesAreKeyedByClientAndRoute) {
    auto tx = conn->begin();
    // pk gives each column's position in the key, so the client comes before the route.
    EXPECT_EQ(names(tx->query("SELECT name FROM pragma_table_info('CLIENTES_RUTAS') WHERE pk > 0 ORDER BY pk")),
              (std::vector<std::string>{"CLIENTE_ID", "RUTA_ID"}));
    tx->execute("INSERT INTO CLIENTES_RUTAS (CLIENTE_ID, RUTA_ID, LUNES) VALUES (1, 2, 1)");
    tx->execute("INSERT INTO CLIENTES_RUTAS (CLIENTE_ID, RUTA_ID, LUNES) VALUES (1, 3, 1)");
    // Same client and route as the first row, so the composite key rejects it; route 3 above was
    // accepted.
    EXPECT_THROW(tx->execute("INSERT INTO CLIENTES_RUTAS (CLIENTE_ID, RUTA_ID) VALUES (1, 2)"), db::DbError);
}

TEST_F(SqliteSchemaTest, IndexesOrderTheirColumnsAsTheTabletSearches) {
    struct Case {
        const char* index;
        const char* table;
        const char* columns;  // name, then " DESC" when descending
    };
    const Case cases[] = {
        {"IDXARTCOD1", "ARTICULOS", "CODIGO"},
        {"IDXARTCOD2", "ARTICULOS", "CODIGO DESC"},
        {"IDXARTCODFAMART1", "ARTICULOS", "FAMILIA_CODIGO"},
        {"IDXARTCODFAMART2", "ARTICULOS", "FAMILIA_CODIGO DESC"},
        {"IDXFAMCOD1", "FAMILIASARTICULOS", "CODIGO"},
        {"IDXFAMCOD2", "FAMILIASARTICULOS", "CODIGO DESC"},
        {"IDXCLICODCLI1", "CLIENTES", "CODIGO"},
        {"IDXCLICODCLI2", "CLIENTES", "CODIGO DESC"},
        {"IDXTARCODTAR1", "TARIFASARTICULOS", "TARIFA_CODIGO"},
        {"IDXTARCODTAR2", "TARIFASARTICULOS", "TARIFA_CODIGO DESC"},
        {"IDXTARCODART1", "TARIFASARTICULOS", "ARTICULO_CODIGO"},
        {"IDXTARCODART2", "TARIFASARTICULOS", "ARTICULO_CODIGO DESC"},
        {"IDXLINPEDARTCOD1", "LINEASPEDIDOVENTA", "ARTICULO_CODIGO"},
        {"IDXLINPEDARTCOD2", "LINEASPEDIDOVENTA", "ARTICULO_CODIGO DESC"},
        {"IDXCLINOMCLI1", "CLIENTES", "NOMBRE"},
        {"IDXCLINOMCLI2", "CLIENTES", "NOMBRE DESC"},
        {"IDXCLIORDENRUTA1", "CLIENTES", "PEDIDO_REALIZADO, POSICION"},
        {"IDXCLIORDENRUTA2", "CLIENTES", "PEDIDO_REALIZADO, VISITADO, POSICION"},
    };
    auto tx = conn->begin();
    // The unique constraints' own indexes have no statement of their own.
    auto indexes =
        tx->query("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid");
    ASSERT_EQ(indexes.size(), std::size(cases));
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.index);
        EXPECT_EQ(indexes[i]["name"].asText(), c.index);
        EXPECT_EQ(indexes[i]["tbl_name"].asText(), c.table);
        std::string columns;
        // key = 1 leaves out the row-id column that index_xinfo also lists; desc marks descending
        // columns.
        for (const auto& k : tx->query("SELECT name, desc FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno",
                                       {std::string(c.index)}))
            columns += (columns.empty() ? "" : ", ") + k["name"].asText() + (k["desc"].asInt() ? " DESC" : "");
        EXPECT_EQ(columns, c.columns);
    }
}

}  // namespace
