// What a new row gets for a null from the ERP, on both engines: what a second load would
// leave there. The column's default where a later null from the ERP does not count against
// it (a Firebird float, a NOT NULL column), null elsewhere; a second load of the same rows
// writes nothing, so one load gives what two give.

#include <gtest/gtest.h>

#include "ExchangeDb.h"
#include "RecordingPorts.h"
#include "loaders/TableMerge.h"

using namespace v5;
using db::Value;

namespace {

class NewRowDefaults : public ::testing::TestWithParam<db::Engine> {};

TEST_P(NewRowDefaults, ANewRowIsWrittenAsASecondLoadLeavesIt) {
    test::ExchangeDb db(GetParam());
    const bool firebird = GetParam() == db::Engine::Firebird;
    db.exec(firebird
                ? "CREATE TABLE PRUEBA (ID INTEGER, CODIGO VARCHAR(10), N DOUBLE PRECISION DEFAULT 2.5, "
                  "T VARCHAR(5) DEFAULT 'x''y', F DATE DEFAULT 'NOW', Z INTEGER, K SMALLINT DEFAULT 3 NOT NULL, "
                  "ACTUALIZARSN SMALLINT DEFAULT 0 NOT NULL)"
                : "CREATE TABLE PRUEBA (ID INTEGER, CODIGO VARCHAR, N REAL DEFAULT (2.5), T VARCHAR DEFAULT 'x''y', "
                  "F DATETIME DEFAULT CURRENT_TIMESTAMP, Z INTEGER, K INTEGER DEFAULT 3 NOT NULL)");
    loaders::MergeTable t;
    t.table = "PRUEBA";
    t.columns = {"ID", "CODIGO", "N", "T", "F", "Z", "K"};
    t.key = {1};
    auto names = std::make_shared<const db::ColumnNames>(t.columns);
    const db::Timestamp when{2026, 3, 1, 10, 30};
    // Rows of different null patterns, written together.
    std::vector<db::Row> source = {
        {{1, "A", nullptr, nullptr, nullptr, nullptr, nullptr}, names},
        {{2, "B", 7.0, "z", when, 5, 4}, names},
        {{3, "C", nullptr, "w", nullptr, nullptr, nullptr}, names},
    };
    test::RecordingPorts ports;
    loaders::LoaderState state;
    for (std::size_t expected : {3u, 0u}) {
        auto tx = db.conn().begin(db::TxOptions::readCommittedWait());
        loaders::TableMerger merger(*tx, loaders::EnginePolicy::of(GetParam()), t, state, ports, nullptr);
        EXPECT_EQ(merger.merge(source).written, expected);
        tx->commit();
    }
    EXPECT_TRUE(ports.callsOf("log").empty());

    auto rows = db.rows("SELECT ID, N, T, F, Z, K FROM PRUEBA ORDER BY ID");
    ASSERT_EQ(rows.size(), 3u);
    // Firebird never counts a null float from the ERP against a stored one: the default stays.
    EXPECT_EQ(rows[0].values[1], firebird ? Value(2.5) : Value());
    EXPECT_TRUE(rows[0].values[2].isNull());
    EXPECT_TRUE(rows[0].values[3].isNull());  // a default the database computes goes the same way
    EXPECT_TRUE(rows[0].values[4].isNull());
    EXPECT_EQ(rows[0].values[5], Value(3));  // NOT NULL: the default, never overwritten by a null
    EXPECT_EQ(rows[1].values, (std::vector<Value>{2, 7.0, "z", when, 5, 4}));
    EXPECT_EQ(rows[2].values[2], Value("w"));
}

INSTANTIATE_TEST_SUITE_P(BothEngines, NewRowDefaults, ::testing::Values(db::Engine::Firebird, db::Engine::Sqlite),
                         [](const auto& info) { return test::engineName(info.param); });

}  // namespace
