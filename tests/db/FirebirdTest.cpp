// Transactions, statements, procedures and generators against the real Firebird server.

#include <gtest/gtest.h>

#include "TestEnv.h"

using namespace v5;
using db::TxOptions;
using db::Value;

namespace {

class FirebirdTest : public ::testing::Test {
protected:
    // Each test gets a fresh scratch database through ScratchFirebird.
    test::ScratchFirebird fb;
};

TEST_F(FirebirdTest, DialectOneDateKeepsTheTimeOfDay) {
    fb.ddl({"CREATE TABLE T (D DATE)"});
    auto tx = fb.conn().begin();
    // The fields run from year down to the sub-second part, and all of them, the last included,
    // round-trip through a dialect 1 DATE column.
    auto when = db::Timestamp{2024, 2, 29, 13, 45, 10, 1234};
    tx->execute("INSERT INTO T (D) VALUES (?)", {when});
    tx->execute("INSERT INTO T (D) VALUES ('2023-12-31 23:59:59')");
    // Sorting in descending order puts the 2024 row first.
    auto rows = tx->query("SELECT D FROM T ORDER BY D DESC");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].asTimestamp(), when);
    EXPECT_EQ(rows[1][0].asTimestamp(), (db::Timestamp{2023, 12, 31, 23, 59, 59, 0}));
    EXPECT_EQ(tx->scalar("SELECT MON$SQL_DIALECT FROM MON$DATABASE").asInt(), 1);
}

TEST_F(FirebirdTest, NoWaitWriteConflictFailsAtOnceWithTheServerMessage) {
    fb.ddl({"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, N INTEGER)"});
    {
        auto tx = fb.conn().begin();
        tx->execute("INSERT INTO T VALUES (1, 0)");
        tx->commit();
    }
    // Both transactions are read-committed and no-wait, so b's update of a row that a has changed
    // fails at once instead of waiting for a to end.
    auto a = fb.conn().begin(TxOptions::readCommittedNoWait());
    auto b = fb.conn().begin(TxOptions::readCommittedNoWait());
    EXPECT_EQ(a->execute("UPDATE T SET N = 1 WHERE ID = 1"), 1u);
    try {
        b->execute("UPDATE T SET N = 2 WHERE ID = 1");
        FAIL() << "the second update should conflict";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("update conflicts with concurrent update"), std::string::npos) << e.what();
    }
    a->commit();
    // After the failure b is rolled back, and a's value 1 is what a later transaction reads.
    b->rollback();
    auto c = fb.conn().begin();
    EXPECT_EQ(c->scalar("SELECT N FROM T WHERE ID = 1").asInt(), 1);
}

TEST_F(FirebirdTest, CommitRetainingKeepsTheSnapshot) {
    fb.ddl({"CREATE TABLE T (ID INTEGER)"});
    auto other = fb.attachAgain();
    auto snap = fb.conn().begin(TxOptions::snapshotWait());
    snap->execute("INSERT INTO T VALUES (1)");
    EXPECT_EQ(snap->scalar("SELECT COUNT(*) FROM T").asInt(), 1);

    // commitRetaining commits the row but keeps the same transaction, with its snapshot, active.
    snap->commitRetaining();
    // Committed: another attachment sees the row...
    auto reader = other->begin(TxOptions::readCommittedWait());
    EXPECT_EQ(reader->scalar("SELECT COUNT(*) FROM T").asInt(), 1);
    reader->execute("INSERT INTO T VALUES (2)");
    reader->commit();
    // ...while the retained transaction still reads its old snapshot and goes on working.
    ASSERT_TRUE(snap->active());
    // Row 2 was committed by the other attachment, yet the snapshot still counts only its own row.
    EXPECT_EQ(snap->scalar("SELECT COUNT(*) FROM T").asInt(), 1);
    snap->execute("INSERT INTO T VALUES (3)");
    snap->commit();
    EXPECT_FALSE(snap->active());

    auto rc = fb.conn().begin(TxOptions::readCommittedWait());
    // Rows 1, 2 and 3 are all committed.
    EXPECT_EQ(rc->scalar("SELECT COUNT(*) FROM T").asInt(), 3);
}

// Three transactions on one attachment keep their own isolation. The read-committed one sees the
// insert only after the writer commits. The snapshot, started earlier, keeps counting 0.
TEST_F(FirebirdTest, SeveralTransactionsOnOneAttachment) {
    fb.ddl({"CREATE TABLE T (ID INTEGER)"});
    auto writer = fb.conn().begin(TxOptions::readCommittedNoWait());
    auto snapshot = fb.conn().begin(TxOptions::snapshotWait());
    auto committed = fb.conn().begin(TxOptions::readCommittedWait());
    EXPECT_EQ(snapshot->scalar("SELECT COUNT(*) FROM T").asInt(), 0);
    writer->execute("INSERT INTO T VALUES (1)");
    EXPECT_EQ(committed->scalar("SELECT COUNT(*) FROM T").asInt(), 0);
    writer->commit();
    EXPECT_EQ(committed->scalar("SELECT COUNT(*) FROM T").asInt(), 1);
    EXPECT_EQ(snapshot->scalar("SELECT COUNT(*) FROM T").asInt(), 0);
}

TEST_F(FirebirdTest, PreparedOnceExecutedManyAndAcrossRestarts) {
    fb.ddl({"CREATE TABLE T (ID INTEGER, NAME VARCHAR(10), AMOUNT NUMERIC(9,2), F DOUBLE PRECISION)"});
    auto tx = fb.conn().begin();
    auto ins = tx->prepare("INSERT INTO T VALUES (?, ?, ?, ?)");
    ASSERT_EQ(ins->paramCount(), 4u);
    // Odd i gets a null NAME, AMOUNT is i*1.25 and F is i/4.
    for (int i = 0; i < 50; ++i) ins->execute({i, i % 2 ? Value{} : Value{"n" + std::to_string(i)}, i * 1.25, i / 4.0});
    tx->commit();
    // start reopens the same transaction object, and the statement prepared before the commit is
    // still used afterwards.
    tx->start();
    // Mixed value kinds: the server converts text to number and number to text.
    ins->execute({"50", 12345, "7.5", 1});
    auto sel = tx->prepare("SELECT ID, NAME, AMOUNT, F FROM T WHERE ID >= ? ORDER BY ID");
    sel->execute({48});
    std::vector<db::Row> rows = sel->fetchAll();
    // IDs 48, 49 and 50. Row 49 is odd, so NAME is null and AMOUNT is 49*1.25 = 61.25.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["NAME"], Value("n48"));
    EXPECT_TRUE(rows[1]["name"].isNull());
    EXPECT_DOUBLE_EQ(rows[1]["AMOUNT"].asDouble(), 61.25);
    EXPECT_EQ(rows[2][1], Value("12345"));
    // The NUMERIC(9,2) column comes back as Double, and the text "50" bound to ID comes back as
    // Integer.
    EXPECT_EQ(rows[2][2].type(), Value::Type::Double);
    EXPECT_DOUBLE_EQ(rows[2][2].asDouble(), 7.5);
    EXPECT_EQ(rows[2][0].type(), Value::Type::Integer);
    // Statement reused for another range while the transaction goes on.
    sel->execute({0});
    // 51 rows, for IDs 0 through 50.
    EXPECT_EQ(sel->fetchAll().size(), 51u);
}

TEST_F(FirebirdTest, ErrorsCarryTheServerMessage) {
    fb.ddl({"CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(3))"});
    auto tx = fb.conn().begin();
    struct Case {
        const char* sql;
        std::vector<Value> params;
        const char* message;
    } cases[] = {
        {"SELECT * FROM NOSUCHTABLE", {}, "Table unknown"},
        {"INSERT INTO T (ID) VALUES (?)", {Value{}}, "validation error for column"},
        {"INSERT INTO T VALUES (1, ?)", {"abcd"}, "string truncation"},
        {"INSERT INTO T VALUES (?, 'a')", {"x1"}, "conversion error"},
    };
    for (const auto& c : cases) {
        try {
            tx->execute(c.sql, c.params);
            ADD_FAILURE() << c.sql << " should fail";
        } catch (const db::DbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.sql << ": " << e.what();
            // Each failure carries the server's message text and a nonzero code.
            EXPECT_NE(e.code(), 0);
        }
    }
    // The transaction is still usable after failed statements.
    EXPECT_EQ(tx->execute("INSERT INTO T VALUES (1, 'abc')"), 1u);
}

TEST_F(FirebirdTest, GeneratorValues) {
    fb.ddl({"CREATE GENERATOR GEN_T"});
    auto tx = fb.conn().begin();
    // The step defaults to 1. Step 10 moves the generator from 1 to 11, and step 0 returns the
    // current 11 without moving it. Names match in any case.
    EXPECT_EQ(db::nextGeneratorValue(*tx, "GEN_T"), 1);
    EXPECT_EQ(db::nextGeneratorValue(*tx, "gen_t", 10), 11);
    EXPECT_EQ(db::nextGeneratorValue(*tx, "GEN_T", 0), 11);
    // A name holding SQL text, and an unknown generator, both end in DbError.
    EXPECT_THROW(db::nextGeneratorValue(*tx, "GEN_T) FROM RDB$DATABASE; --"), db::DbError);
    EXPECT_THROW(db::nextGeneratorValue(*tx, "NO_SUCH_GEN"), db::DbError);
}

TEST_F(FirebirdTest, ProceduresCalledByParameterNames) {
    fb.ddl({"CREATE TABLE T (A INTEGER, B VARCHAR(20), C DATE)",
            "CREATE PROCEDURE ADDROW (A INTEGER, B VARCHAR(20), C DATE) RETURNS (TOTAL INTEGER, LABEL VARCHAR(40)) AS "
            "BEGIN INSERT INTO T VALUES (:A, :B, :C); SELECT COUNT(*) FROM T INTO :TOTAL; "
            "LABEL = B || '/' || A; END",
            "CREATE PROCEDURE ROWS_FROM (MINA INTEGER) RETURNS (A INTEGER, B VARCHAR(20)) AS "
            "BEGIN FOR SELECT A, B FROM T WHERE A >= :MINA ORDER BY A INTO :A, :B DO SUSPEND; END"});
    // ADDROW has no SUSPEND and so is not selectable; ROWS_FROM suspends one row per match and so
    // is.
    auto tx = fb.conn().begin();
    db::StoredProcedure add(*tx, "ADDROW");
    EXPECT_FALSE(add.selectable());
    EXPECT_EQ(add.inputNames(), (std::vector<std::string>{"A", "B", "C"}));
    // Any order, any letter case; unset inputs are null.
    add.set("c", db::Timestamp{2025, 1, 2, 3, 4, 5, 0}).set("B", "Peña").set("a", 7);
    add.execute();
    EXPECT_EQ(add.get("TOTAL").asInt(), 1);
    // LABEL is B || '/' || A, which gives "Peña/7"; TOTAL counts the table's rows after the
    // insert.
    EXPECT_EQ(add.get("label"), Value("Peña/7"));
    // clear drops the inputs, so C is null for the second row and TOTAL becomes 2.
    add.clear();
    add.set("A", 3).set("B", "x");
    add.execute();
    EXPECT_EQ(add.get("TOTAL").asInt(), 2);
    // Unknown parameter names throw, for inputs and outputs alike.
    EXPECT_THROW(add.set("NOPE", 1), db::DbError);
    EXPECT_THROW(add.get("NOPE"), db::DbError);

    db::StoredProcedure rows(*tx, "rows_from");
    EXPECT_TRUE(rows.selectable());
    // set returns the procedure, so execute chains onto it. next walks the suspended rows in order
    // of A: 3 "x", then 7 "Peña".
    rows.set("MINA", 0).execute();
    std::vector<std::string> got;
    while (rows.next()) got.push_back(rows.get("B").asText());
    EXPECT_EQ(got, (std::vector<std::string>{"x", "Peña"}));

    // The constructor itself throws for a procedure that does not exist.
    EXPECT_THROW(db::StoredProcedure(*tx, "NO_SUCH_PROC"), db::DbError);
}

TEST_F(FirebirdTest, TwoPhaseCommitAcrossTwoDatabases) {
    test::ScratchFirebird other("other.fdb");
    fb.ddl({"CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY)"});
    other.ddl({"CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY)"});

    auto count = [](db::FirebirdConnection& c, const char* table) {
        auto tx = c.begin();
        return tx->scalar(std::string("SELECT COUNT(*) FROM ") + table).asInt();
    };
    {
        // beginAcross opens one transaction over both attachments, and prepareOn binds each
        // statement to one of the two databases inside it.
        auto tx = fb.conn().beginAcross(other.conn());
        db::prepareOn(*tx, fb.conn(), "INSERT INTO A VALUES (1)")->execute();
        db::prepareOn(*tx, other.conn(), "INSERT INTO B VALUES (1)")->execute();
        tx->commit();
    }
    EXPECT_EQ(count(fb.conn(), "A"), 1);
    EXPECT_EQ(count(other.conn(), "B"), 1);
    {
        // The second insert fails: the first is undone with it.
        auto tx = fb.conn().beginAcross(other.conn());
        db::prepareOn(*tx, fb.conn(), "INSERT INTO A VALUES (2)")->execute();
        // Key 1 already exists in B, so this insert fails. The rollback then undoes A's row 2 too,
        // and both counts stay at 1.
        EXPECT_THROW(db::prepareOn(*tx, other.conn(), "INSERT INTO B VALUES (1)")->execute(), db::DbError);
        tx->rollback();
    }
    EXPECT_EQ(count(fb.conn(), "A"), 1);
    EXPECT_EQ(count(other.conn(), "B"), 1);
}

}  // namespace
