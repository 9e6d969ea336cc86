// The helper every import calls the ERP's procedures through: values set by the type of the
// column they come from, rows of the exchange database passed by name, selectable
// procedures read as rows; on the real server.

#include <gtest/gtest.h>

#include "TestEnv.h"
#include "loaders/ErpProcedure.h"

using namespace v5;
using db::Value;
using T = db::Value::Type;

// Each case pairs a column type with an input and the value expected back. Integer 4.0 must come
// out as integer 4, the text "2.5" as double 2.5, and "2024-05-01" as a timestamp. Text and Blob
// columns must return the input unchanged, so 5 stays an integer. A null input stays null for
// every type.
TEST(ErpProcedure, AValueIsSetAsItsColumnsTypeAsks) {
    const db::Timestamp may1{2024, 5, 1};
    struct Case {
        T column;
        Value in;
        Value out;
    };
    for (const auto& c : std::vector<Case>{
             {T::Double, Value(3), Value(3.0)},
             {T::Double, Value("2.5"), Value(2.5)},
             {T::Integer, Value(4.0), Value(4)},
             {T::Integer, Value("7"), Value(7)},
             {T::Timestamp, Value("2024-05-01"), Value(may1)},
             {T::Text, Value(5), Value(5)},  // anything else as it is
             {T::Blob, Value("x"), Value("x")},
             {T::Double, Value(), Value()},  // null stays null
             {T::Integer, Value(), Value()},
             {T::Timestamp, Value(), Value()},
         }) {
        Value v = loaders::valueByColumnType(c.column, c.in);
        // The message shows the column type as its enum number and the input as text, which
        // identifies the case that failed.
        EXPECT_EQ(v, c.out) << static_cast<int>(c.column) << " " << c.in.asText();
        // The type is compared on its own, so a case fails whenever the result has the wrong type,
        // even if equality alone would accept it.
        EXPECT_EQ(v.type(), c.out.type()) << static_cast<int>(c.column) << " " << c.in.asText();
    }
}

namespace {

// ORIGEN supplies source rows and ECO records what PRGUARDAR receives. PRGUARDAR returns PARTOTAL
// as twice the quantity, counting null as 0. PRPASOS suspends one row for each step from 1 to
// PARHASTA, with PARDOBLE equal to the step times 2.5.
class Procedures : public ::testing::Test {
protected:
    // The database is created once for the whole suite, so every test that inserts rows rolls them
    // back to keep the tables empty for the others.
    static void SetUpTestSuite() {
        db_ = new test::ScratchFirebird("procs.fdb");
        db_->ddl({
            "CREATE TABLE ORIGEN (IDORIGEN INTEGER, CANTIDAD DOUBLE PRECISION, FECHA DATE, NOTA VARCHAR(20), "
            "CLIENTE_ID INTEGER)",
            "CREATE TABLE ECO (CANTIDAD DOUBLE PRECISION, FECHA DATE, NOTA VARCHAR(20), CLIENTE INTEGER, EXTRA "
            "INTEGER)",
            // executable, with one output
            "CREATE PROCEDURE PRGUARDAR (PARCANTIDAD DOUBLE PRECISION, PARFECHA DATE, PARNOTA VARCHAR(20), "
            "PARCLIENTE INTEGER, PAREXTRA INTEGER) RETURNS (PARTOTAL DOUBLE PRECISION) AS BEGIN "
            "INSERT INTO ECO VALUES (:PARCANTIDAD, :PARFECHA, :PARNOTA, :PARCLIENTE, :PAREXTRA); "
            "PARTOTAL = COALESCE(PARCANTIDAD, 0) * 2; END",
            // selectable: one row per step
            "CREATE PROCEDURE PRPASOS (PARHASTA INTEGER) RETURNS (PARPASO INTEGER, PARDOBLE DOUBLE PRECISION) AS "
            "BEGIN PARPASO = 1; WHILE (PARPASO <= PARHASTA) DO BEGIN PARDOBLE = PARPASO * 2.5; SUSPEND; "
            "PARPASO = PARPASO + 1; END END",
        });
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    static test::ScratchFirebird* db_;
};

// Stays null until SetUpTestSuite runs.
test::ScratchFirebird* Procedures::db_ = nullptr;

}  // namespace

TEST_F(Procedures, ARowGoesByNameLeavingOutWhatIsNotPassed) {
    auto tx = db_->conn().begin();
    tx->execute("INSERT INTO ORIGEN VALUES (1, 4, '2024-05-01 10:30:00', 'hola', 1000)");
    // Aliasing CLIENTE_ID to CLIENTE means the column is named CLIENTE, and the test expects its
    // value to reach PARCLIENTE.
    auto st = tx->prepare("SELECT IDORIGEN, CANTIDAD, FECHA, NOTA, CLIENTE_ID AS CLIENTE FROM ORIGEN");
    st->execute();
    std::vector<T> types;
    // The statement's column types are collected and passed to setFromRow alongside the fetched
    // row.
    for (std::size_t i = 0; i < st->columnCount(); ++i) types.push_back(st->columnType(i));
    auto rows = st->fetchAll();
    ASSERT_EQ(rows.size(), 1u);

    loaders::ErpProcedure proc(*tx, "PRGUARDAR");
    // IDORIGEN is left out by the lower-case name "idorigen", so the exclusion is expected to
    // ignore case. PAREXTRA, which has no column in the row, is then set through the chained call.
    proc.setFromRow(rows[0], types, {"idorigen"}).set("PAREXTRA", 9);
    proc.execute();

    // CANTIDAD is 4 in the row, so PARTOTAL is 4 × 2 = 8.
    EXPECT_EQ(proc.get("PARTOTAL").asDouble(), 8);
    auto echo = tx->query("SELECT CANTIDAD, FECHA, NOTA, CLIENTE, EXTRA FROM ECO");
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_EQ(echo[0]["FECHA"].asTimestamp(), (db::Timestamp{2024, 5, 1, 10, 30, 0}));
    EXPECT_EQ(echo[0]["NOTA"].asText(), "hola");
    EXPECT_EQ(echo[0]["CLIENTE"].asInt(), 1000) << "the reference under the procedure's name";
    // The lower-case name must be found, so hasInput ignores case. PARIDORIGEN is false simply
    // because PRGUARDAR has no such parameter.
    EXPECT_TRUE(proc.hasInput("parextra"));
    EXPECT_FALSE(proc.hasInput("PARIDORIGEN"));

    // A column the procedure has no parameter for is an error, not a silent loss.
    loaders::ErpProcedure again(*tx, "PRGUARDAR");
    // Without the exclusion, IDORIGEN finds no parameter and setFromRow throws.
    EXPECT_THROW(again.setFromRow(rows[0], types), db::DbError);
    tx->rollback();
}

// With PARHASTA 3 the loop suspends steps 1 to 3, so the third row is step 3 with 3 × 2.5 = 7.5.
// Setting PARHASTA to 0 on the same object and reading again yields no rows, because 1 <= 0 fails
// before the first SUSPEND.
TEST_F(Procedures, ASelectableProcedureGivesItsRows) {
    auto tx = db_->conn().begin();
    loaders::ErpProcedure proc(*tx, "PRPASOS");
    proc.set("PARHASTA", 3);
    auto rows = proc.rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2]["PARPASO"].asInt(), 3);
    EXPECT_EQ(rows[2]["PARDOBLE"].asDouble(), 7.5);
    proc.set("PARHASTA", 0);
    EXPECT_TRUE(proc.rows().empty());
    // Committing leaves nothing behind, because PRPASOS writes no rows.
    tx->commit();
}

TEST_F(Procedures, AProcedureRunsInATransactionAcrossTwoDatabases) {
    test::ScratchFirebird other("other.fdb");
    // The transaction spans db_ and other; PRGUARDAR is found in db_, the first database, and
    // returns 1.5 × 2 = 3.
    auto tx = db_->conn().beginAcross(other.conn());
    loaders::ErpProcedure proc(*tx, "PRGUARDAR");  // in the first database
    proc.set("PARCANTIDAD", 1.5);
    proc.execute();
    EXPECT_EQ(proc.get("PARTOTAL").asDouble(), 3);
    // The rollback undoes PRGUARDAR's insert into ECO in db_.
    tx->rollback();
}
