// The merge engine on real exchange databases of both engines, fed with rows made here: the
// difference rules, batched writes and their row-by-row fallback, keys.

#include <gtest/gtest.h>

#include <memory>

#include "ExchangeDb.h"
#include "RecordingPorts.h"
#include "loaders/PackedRows.h"
#include "loaders/TableMerge.h"

using namespace v5;
using db::Row;
using db::Timestamp;
using db::Value;
using loaders::CopyMode;
using loaders::EnginePolicy;
using loaders::MergeTable;
using loaders::TableMerger;

namespace {

const std::vector<std::string> kColumns = {
    "TARIFA_ID",           "TARIFA_CODIGO",   "TARIFA_NOMBRE", "ARTICULO_ID",
    "ARTICULO_CODIGO",     "ARTICULO_NOMBRE", "CLIENTE_ID",    "CLIENTE_CODIGO",
    "CLIENTE_NOMBRE",      "DESDE",           "HASTA",         "PVP",
    "PVP_MAS_IVA",         "DESCUENTO",       "PVP_OFERTA",    "PVP_OFERTA_MAS_IVA",
    "FECHA_INICIO_OFERTA", "FECHA_FIN_OFERTA"};
enum Col {
    TARIFA_CODIGO = 1,
    ARTICULO_ID = 3,
    ARTICULO_CODIGO = 4,
    ARTICULO_NOMBRE = 5,
    CLIENTE_ID = 6,
    DESDE = 9,
    PVP = 11,
    PVP_OFERTA = 14,
    FECHA_FIN_OFERTA = 17
};

std::string code(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "A%03d", n);
    return buf;
}

// A general tariff row of article n, keyed by tariff and article code.
Row tariffRow(int n, double pvp) {
    static auto names = std::make_shared<const db::ColumnNames>(kColumns);
    return Row{{1, "1", "Tarifa general", n, code(n), "Agua mineral " + std::to_string(n), 0, "", "", 1.0, 9999999.0,
                pvp, pvp * 1.21, 0.0, 3.0, 3.63, Timestamp{2026, 1, 1}, Timestamp{2026, 12, 31}},
               names};
}

MergeTable tariffs() {
    MergeTable t;
    t.table = "TARIFASARTICULOS";
    t.columns = kColumns;
    t.key = {TARIFA_CODIGO, ARTICULO_CODIGO};
    t.keyTest = loaders::idAboveZero(3);
    t.copy = CopyMode::Differing;
    t.rowError = loaders::RowErrorLine::timed("   Error dsTarifasArticulos.DataSet.Post ");
    return t;
}

class MergeEngine : public ::testing::TestWithParam<db::Engine> {
protected:
    db::Engine engine() const { return GetParam(); }
    const EnginePolicy& policy() const { return EnginePolicy::of(engine()); }

    // One merge in a transaction of its own, as a loader that starts and commits it.
    loaders::MergeResult merge(const std::vector<Row>& source, MergeTable table = tariffs()) {
        auto tx = db.conn().begin(db::TxOptions::readCommittedWait());
        TableMerger merger(*tx, policy(), std::move(table), state, ports, &ports);
        auto r = merger.merge(source);
        tx->commit();
        return r;
    }
    Value column(const std::string& column, int n) {
        return db.scalar("SELECT " + column + " FROM TARIFASARTICULOS WHERE ARTICULO_CODIGO = ?", {code(n)});
    }

    test::ExchangeDb db{GetParam()};
    loaders::LoaderState state;
    test::RecordingPorts ports;
};

std::string engineParamName(const ::testing::TestParamInfo<db::Engine>& info) {
    return test::engineName(info.param);
}

// Which exchange values make a row count as changed: one article per case, all in one pass.
TEST_P(MergeEngine, EachEngineCountsItsOwnDifferences) {
    struct Case {
        const char* what;
        const char* tamper;  // run on the exchange row of the case's article
        bool firebirdWrites;
        bool sqliteWrites;
    };
    const std::vector<Case> cases = {
        {"a float that is 0 in the exchange database", "UPDATE TARIFASARTICULOS SET PVP = 0", true, true},
        {"a float that is null in the exchange database", "UPDATE TARIFASARTICULOS SET DESCUENTO = NULL", true, true},
        {"a float that differs and is not 0", "UPDATE TARIFASARTICULOS SET PVP = 4.5", true, true},
        {"a string that differs only in its blanks",
         "UPDATE TARIFASARTICULOS SET ARTICULO_NOMBRE = REPLACE(ARTICULO_NOMBRE, 'Agua mineral', ' Agua  mineral')",
         false, true},
        {"a string that differs in a letter", "UPDATE TARIFASARTICULOS SET TARIFA_NOMBRE = 'Tarifa vieja'", true, true},
        {"an integer", "UPDATE TARIFASARTICULOS SET CLIENTE_ID = 7", true, true},
        {"a date", "UPDATE TARIFASARTICULOS SET FECHA_FIN_OFERTA = '2025-06-30'", true, true},
        {"nothing", nullptr, false, false},
    };
    std::vector<Row> source;
    for (std::size_t i = 0; i < cases.size(); ++i) source.push_back(tariffRow(static_cast<int>(i + 1), 5.0));
    ASSERT_EQ(merge(source).written, cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (cases[i].tamper) db.exec(std::string(cases[i].tamper) + " WHERE ARTICULO_CODIGO = ?", {code(int(i + 1))});

    auto r = merge(source);
    std::size_t expected = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        bool writes = engine() == db::Engine::Firebird ? cases[i].firebirdWrites : cases[i].sqliteWrites;
        expected += writes;
        // A written row holds the ERP's values again.
        bool restored = loaders::sameValue(column("PVP", int(i + 1)), Value(5.0)) &&
                        loaders::sameValue(column("CLIENTE_ID", int(i + 1)), Value(0)) &&
                        column("ARTICULO_NOMBRE", int(i + 1)).asText() == "Agua mineral " + std::to_string(i + 1);
        EXPECT_EQ(restored, writes || !cases[i].tamper) << cases[i].what;
    }
    EXPECT_EQ(r.written, expected);
    EXPECT_EQ(r.processed, cases.size());
    EXPECT_TRUE(ports.callsOf("log").empty());
}

// A failing row inside a batch: the others are written, every failure is logged once, and
// the rows written in blocks are the ones later updates find.
TEST_P(MergeEngine, FailingRowsAreLoggedAndTheRestIsWrittenExactly) {
    if (engine() == db::Engine::Firebird)
        db.exec("ALTER TABLE TARIFASARTICULOS ADD CONSTRAINT CK_PRUEBA CHECK (DESDE <> 13)");
    else
        db.exec(
            "CREATE TRIGGER PRUEBA BEFORE INSERT ON TARIFASARTICULOS WHEN NEW.DESDE = 13 "
            "BEGIN SELECT RAISE(ABORT, 'DESDE 13 rechazado'); END");
    std::vector<Row> source;
    for (int n = 1; n <= 100; ++n) source.push_back(tariffRow(n, n));
    source[6].values[DESDE] = 13.0;      // first block
    source[54].values[DESDE] = 13.0;     // second block
    source[20].values[ARTICULO_ID] = 0;  // skipped by the key test, not counted

    auto first = merge(source);
    EXPECT_EQ(first.written, 97u);
    EXPECT_EQ(first.failed, 2u);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM TARIFASARTICULOS").asInt(), 97);
    auto logs = ports.callsOf("log");
    ASSERT_EQ(logs.size(), 2u);
    for (const auto& line : logs) {
        EXPECT_NE(line.arguments[0].find("   Error dsTarifasArticulos.DataSet.Post "), std::string::npos);
        EXPECT_EQ(line.arguments[1], "");
    }
    EXPECT_TRUE(column("PVP", 7).isNull());

    // Unchanged: nothing to write; the failed rows fail again.
    ports.clearCalls();
    auto second = merge(source);
    EXPECT_EQ(second.written, 0u);
    EXPECT_EQ(second.failed, 2u);

    // Every tenth price changes: each update lands on its own row.
    for (int n = 10; n <= 100; n += 10) source[n - 1] = tariffRow(n, n + 0.5);
    auto third = merge(source);
    EXPECT_EQ(third.written, 10u);
    for (int n : {1, 10, 11, 50, 99, 100})
        EXPECT_DOUBLE_EQ(column("PVP", n).asDouble(), n % 10 == 0 ? n + 0.5 : n) << n;
}

// A key met twice in one load (the quantity bands of one article): one exchange row holding
// the last values, each write counted.
TEST_P(MergeEngine, ARepeatedKeyUpdatesTheRowItJustInserted) {
    std::vector<Row> source = {tariffRow(1, 1.0), tariffRow(2, 2.0), tariffRow(1, 1.5), tariffRow(3, 3.0),
                               tariffRow(1, 1.75)};
    source[2].values[DESDE] = 10.0;
    source[4].values[DESDE] = 100.0;
    auto r = merge(source);
    EXPECT_EQ(r.written, 5u);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM TARIFASARTICULOS").asInt(), 3);
    EXPECT_DOUBLE_EQ(column("PVP", 1).asDouble(), 1.75);
    EXPECT_DOUBLE_EQ(column("DESDE", 1).asDouble(), 100.0);
}

// Rows kept packed come back value for value as the database gives them (texts with blanks,
// accents and none at all, nulls, negative and large integers, dates with a fraction), and
// merged again over what they were read from they find nothing to write.
TEST_P(MergeEngine, PackedRowsReadBackEveryValueAndMergeAsHeldRows) {
    std::vector<Row> source = {tariffRow(1, 1.25), tariffRow(2, 2.5), tariffRow(3, 3.75)};
    source[1].values[ARTICULO_NOMBRE] = "  Café  con leche ñ ";
    source[1].values[CLIENTE_ID] = -7;
    source[1].values[PVP_OFERTA] = Value{};
    source[2].values[ARTICULO_NOMBRE] = "";
    source[2].values[CLIENTE_ID] = 2147483000;
    source[2].values[FECHA_FIN_OFERTA] = Timestamp{2031, 2, 28, 23, 59, 58, 1234};
    ASSERT_EQ(merge(source).written, source.size());

    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < kColumns.size(); ++i) sql += (i ? ", " : "") + kColumns[i];
    sql += " FROM TARIFASARTICULOS ORDER BY ARTICULO_CODIGO";
    auto tx = db.conn().begin(db::TxOptions::readCommittedWait());
    const auto held = tx->query(sql);
    const auto packed = loaders::PackedRows::query(*tx, sql);
    tx->commit();
    ASSERT_EQ(packed.size(), held.size());
    ASSERT_EQ(*packed.names(), *held[0].names);
    std::vector<Value> values;
    for (std::size_t n = 0; n < held.size(); ++n) {
        packed.decode(n, values);
        EXPECT_EQ(values, held[n].values) << n;
    }
    EXPECT_EQ(held[1].values[CLIENTE_ID].asInt(), -7);
    EXPECT_EQ(held[2].values[FECHA_FIN_OFERTA].asTimestamp().second, 58);

    auto tx2 = db.conn().begin(db::TxOptions::readCommittedWait());
    TableMerger merger(*tx2, policy(), tariffs(), state, ports, &ports);
    auto again = merger.merge(packed);
    tx2->commit();
    EXPECT_EQ(again.written, 0u);
    EXPECT_EQ(again.processed, held.size());
}

INSTANTIATE_TEST_SUITE_P(BothEngines, MergeEngine, ::testing::Values(db::Engine::Firebird, db::Engine::Sqlite),
                         engineParamName);

// The second search of a code without its blanks, where a Firebird loader asks for it.
TEST(MergeEngineFirebird, ACodeIsLookedUpAgainWithoutItsBlanksWhenTheTableAsksForIt) {
    test::ExchangeDb db(db::Engine::Firebird);
    loaders::LoaderState state;
    test::RecordingPorts ports;
    auto names = std::make_shared<const db::ColumnNames>(db::ColumnNames{"IDTARIFAS", "CODIGO", "NOMBRE"});
    const std::vector<Row> source = {Row{{1, "A 1", "Tarifa nueva"}, names}};
    // Asked: the row stored as "A1" is found and takes the ERP's code. Not asked: a new row.
    for (bool again : {true, false}) {
        db.exec("DELETE FROM TARIFAS");
        db.exec("INSERT INTO TARIFAS (IDTARIFAS, CODIGO, NOMBRE) VALUES (1, 'A1', 'Tarifa general')");
        MergeTable t;
        t.table = "TARIFAS";
        t.columns = {"IDTARIFAS", "CODIGO", "NOMBRE"};
        t.key = {1};
        t.lookupWithoutBlanks = again;
        auto tx = db.conn().begin();
        TableMerger merger(*tx, EnginePolicy::firebird(), t, state, ports, nullptr);
        EXPECT_EQ(merger.merge(source).written, 1u);
        tx->commit();
        std::vector<std::string> codes;
        for (const auto& r : db.rows("SELECT CODIGO FROM TARIFAS ORDER BY CODIGO")) codes.push_back(r[0].asText());
        const std::vector<std::string> expected =
            again ? std::vector<std::string>{"A 1"} : std::vector<std::string>{"A 1", "A1"};
        EXPECT_EQ(codes, expected);
    }
}

}  // namespace
