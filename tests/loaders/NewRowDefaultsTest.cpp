// What a new row gets for a null from the ERP, on both engines: the column's literal default
// (written as a value, so every new row has the same columns), the database's own default
// when it is not a literal, or null when the column has none.

#include <gtest/gtest.h>

#include "ExchangeDb.h"
#include "RecordingPorts.h"
#include "loaders/TableMerge.h"

using namespace v5;
using db::Value;

namespace {

class NewRowDefaults : public ::testing::TestWithParam<db::Engine> {};

TEST_P(NewRowDefaults, ANullTakesTheColumnsDefault) {
    test::ExchangeDb db(GetParam());
    const bool firebird = GetParam() == db::Engine::Firebird;
    db.exec(firebird
                ? "CREATE TABLE PRUEBA (ID INTEGER, CODIGO VARCHAR(10), N DOUBLE PRECISION DEFAULT 2.5, "
                  "T VARCHAR(5) DEFAULT 'x''y', F DATE DEFAULT 'NOW', Z INTEGER, "
                  "ACTUALIZARSN SMALLINT DEFAULT 0 NOT NULL)"
                : "CREATE TABLE PRUEBA (ID INTEGER, CODIGO VARCHAR, N REAL DEFAULT (2.5), T VARCHAR DEFAULT 'x''y', "
                  "F DATETIME DEFAULT CURRENT_TIMESTAMP, Z INTEGER)");
    loaders::MergeTable t;
    t.table = "PRUEBA";
    t.columns = {"ID", "CODIGO", "N", "T", "F", "Z"};
    t.key = {1};
    auto names = std::make_shared<const db::ColumnNames>(t.columns);
    const db::Timestamp when{2026, 3, 1, 10, 30};
    // Rows of different null patterns, written together.
    std::vector<db::Row> source = {
        {{1, "A", nullptr, nullptr, nullptr, nullptr}, names},
        {{2, "B", 7.0, "z", when, 5}, names},
        {{3, "C", nullptr, "w", nullptr, nullptr}, names},
    };
    test::RecordingPorts ports;
    loaders::LoaderState state;
    auto tx = db.conn().begin(db::TxOptions::readCommittedWait());
    loaders::TableMerger merger(*tx, loaders::EnginePolicy::of(GetParam()), t, state, ports, nullptr);
    EXPECT_EQ(merger.merge(source).written, 3u);
    tx->commit();
    EXPECT_TRUE(ports.callsOf("log").empty());

    auto rows = db.rows("SELECT ID, N, T, F, Z FROM PRUEBA ORDER BY ID");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].values[1], Value(2.5));
    EXPECT_EQ(rows[0].values[2], Value("x'y"));
    EXPECT_FALSE(rows[0].values[3].isNull());  // the database's own default
    EXPECT_TRUE(rows[0].values[4].isNull());
    EXPECT_EQ(rows[1].values, (std::vector<Value>{2, 7.0, "z", when, 5}));
    EXPECT_EQ(rows[2].values[1], Value(2.5));
    EXPECT_EQ(rows[2].values[2], Value("w"));
}

INSTANTIATE_TEST_SUITE_P(BothEngines, NewRowDefaults, ::testing::Values(db::Engine::Firebird, db::Engine::Sqlite),
                         [](const auto& info) { return test::engineName(info.param); });

}  // namespace
