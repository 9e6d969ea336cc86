// Text and blobs through both engines: Windows-1252 bytes in Firebird, UTF-8 in SQLite.

#include <gtest/gtest.h>

#include <random>

#include "TestEnv.h"
#include "db/CodePage.h"

using namespace v5;
using db::Value;

namespace {

// Holds exactly one engine: fb for Firebird, or dir plus sqlite for SQLite. conn() picks fb when
// it is set. sqlite is declared after dir, so it is destroyed first and closes before its
// directory goes away.
struct EngineDb {
    std::unique_ptr<test::ScratchFirebird> fb;
    std::unique_ptr<test::TempDir> dir;
    std::unique_ptr<db::Connection> sqlite;
    db::Connection& conn() { return fb ? static_cast<db::Connection&>(fb->conn()) : *sqlite; }
};

class BothEngines : public ::testing::TestWithParam<db::Engine> {
protected:
    // Firebird gets a text blob for MEMO and a binary blob for DATA; SQLite stores MEMO as VARCHAR
    // and DATA as BLOB.
    void SetUp() override {
        if (GetParam() == db::Engine::Firebird) {
            e.fb = std::make_unique<test::ScratchFirebird>();
            e.fb->ddl({"CREATE TABLE T (ID INTEGER, NAME VARCHAR(40), MEMO BLOB SUB_TYPE 1, DATA BLOB SUB_TYPE 0)"});
        } else {
            e.dir = std::make_unique<test::TempDir>();
            e.sqlite = db::SqliteConnection::open((*e.dir / "t.sqlite").string());
            auto tx = e.sqlite->begin();
            tx->execute("CREATE TABLE T (ID INTEGER, NAME VARCHAR, MEMO VARCHAR, DATA BLOB)");
            tx->commit();
        }
    }
    EngineDb e;
};

TEST_P(BothEngines, AccentedTextRoundTrips) {
    // The set includes characters Windows-1252 holds beyond Latin-1, such as € and ‰, and an empty
    // string.
    const std::vector<std::string> texts = {"Peña", "Almacén Nº 2", "€", "Ñandú ÀÉÎÕÜ ç ß ÿ ‰ “x”", ""};
    auto tx = e.conn().begin();
    auto ins = tx->prepare("INSERT INTO T (ID, NAME, MEMO) VALUES (?, ?, ?)");
    // The index doubles as ID: 0 is "Peña", 1 is "Almacén Nº 2" and 2 is "€".
    for (std::size_t i = 0; i < texts.size(); ++i) ins->execute({static_cast<int>(i), texts[i], texts[i]});
    tx->commit();
    // The same transaction object is started again after commit, so reads go through a new
    // transaction.
    tx->start();
    auto sel = tx->prepare("SELECT NAME, MEMO FROM T WHERE ID = ?");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        sel->execute({static_cast<int>(i)});
        ASSERT_TRUE(sel->next());
        EXPECT_EQ(sel->getText(0), texts[i]);
        EXPECT_EQ(sel->getText(1), texts[i]);
    }
    // Lookups by an accented value find the row.
    EXPECT_EQ(tx->scalar("SELECT ID FROM T WHERE NAME = ?", {"Almacén Nº 2"}).asInt(), 1);
    if (GetParam() == db::Engine::Firebird) {
        // One byte per character on disk: the file holds Windows-1252, not UTF-8.
        EXPECT_EQ(tx->scalar("SELECT OCTET_LENGTH(NAME) FROM T WHERE ID = 2").asInt(), 1);
        EXPECT_EQ(tx->scalar("SELECT CAST(NAME AS VARCHAR(10) CHARACTER SET OCTETS) FROM T WHERE ID = 0"),
                  Value(db::Bytes{'P', 'e', 0xF1, 'a'}));
    }
}

// The fixed seed 42 makes the random megabyte the same on every run. The memo repeats its sentence
// until it reaches at least 2^20 bytes. Row 2 stores empty text and empty bytes.
TEST_P(BothEngines, OneMegabyteBlobsRoundTrip) {
    std::mt19937 rng(42);
    db::Bytes binary(1 << 20);
    for (auto& b : binary) b = static_cast<std::uint8_t>(rng());
    std::string memo;
    while (memo.size() < (1u << 20)) memo += "Línea de nota con acentos: camión, €; ";
    auto tx = e.conn().begin();
    tx->execute("INSERT INTO T (ID, MEMO, DATA) VALUES (1, ?, ?)", {memo, binary});
    tx->execute("INSERT INTO T (ID, MEMO, DATA) VALUES (2, ?, ?)", {"", db::Bytes{}});
    tx->commit();
    tx->start();
    auto rows = tx->query("SELECT MEMO, DATA FROM T ORDER BY ID");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].asText(), memo);
    ASSERT_EQ(rows[0][1].type(), Value::Type::Blob);
    EXPECT_EQ(rows[0][1].asBytes(), binary);
    EXPECT_EQ(rows[1][0].asText(), "");
}

TEST_P(BothEngines, TimestampsAndNullsRoundTrip) {
    auto tx = e.conn().begin();
    if (GetParam() == db::Engine::Sqlite)
        tx->execute("CREATE TABLE D (WHEN_ DATETIME, N INTEGER, R REAL)");
    else
        tx->execute("CREATE TABLE D (WHEN_ DATE, N INTEGER, R DOUBLE PRECISION)");
    tx->commit();
    tx->start();
    db::Timestamp t{2026, 12, 15, 8, 30, 0, 0};
    tx->execute("INSERT INTO D VALUES (?, ?, ?)", {t, 42, 2.5});
    tx->execute("INSERT INTO D VALUES (?, ?, ?)", {Value{}, Value{}, Value{}});
    // The test expects the row with 42 first and the all-null row second.
    auto rows = tx->query("SELECT WHEN_, N, R FROM D ORDER BY N DESC");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], Value(t));
    EXPECT_EQ(rows[0][1], Value(42));
    EXPECT_EQ(rows[0][2], Value(2.5));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(rows[1][i].isNull());
}

// The name generator gives each instance a readable "Firebird" or "Sqlite" suffix.
INSTANTIATE_TEST_SUITE_P(Engines, BothEngines, ::testing::Values(db::Engine::Firebird, db::Engine::Sqlite),
                         [](const auto& info) { return info.param == db::Engine::Firebird ? "Firebird" : "Sqlite"; });

// Each string must throw DbError with the Windows-1252 message. Since the same transaction then
// counts zero rows, no attempt left a partial row.
TEST(FirebirdText, CharacterOutsideWindows1252IsRejectedAndNothingWritten) {
    test::ScratchFirebird fb;
    fb.ddl({"CREATE TABLE T (NAME VARCHAR(20))"});
    auto tx = fb.conn().begin();
    for (const char* bad : {"Łódź", "Ωmega", "emoji 😀"}) {
        try {
            tx->execute("INSERT INTO T VALUES (?)", {bad});
            ADD_FAILURE() << bad << " should be rejected";
        } catch (const db::DbError& e) {
            EXPECT_NE(std::string(e.what()).find("cannot be stored in Windows-1252"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(tx->scalar("SELECT COUNT(*) FROM T").asInt(), 0);
}

TEST(CodePage, ConversionTable) {
    struct Case {
        std::string utf8;
        std::string cp1252;
    } cases[] = {
        {"abc", "abc"},
        {"Peña",
         "Pe\xF1"
         "a"},
        {"€", "\x80"},
        {"Nº", "N\xBA"},
        {"‰ŒŽœžŸ", "\x89\x8C\x8E\x9C\x9E\x9F"},
        {"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},  // undefined bytes survive
    };
    // Each pair must convert both ways, so the mapping is checked as a round trip.
    for (const auto& c : cases) {
        EXPECT_EQ(db::utf8ToWin1252(c.utf8), c.cp1252) << c.utf8;
        EXPECT_EQ(db::win1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
    }
    // A UTF-8 lead byte with no continuation byte at the end is an error, not a byte passed
    // through.
    EXPECT_THROW(db::utf8ToWin1252("bad \xC3"), db::DbError);
}

// An open transaction blocks a second begin on the same connection until it commits.
TEST(Sqlite, SecondTransactionOnOneConnectionIsAnError) {
    test::TempDir dir;
    auto c = db::SqliteConnection::open((dir / "x.sqlite").string());
    auto a = c->begin();
    EXPECT_THROW(c->begin(), db::DbError);
    a->commit();
    EXPECT_NO_THROW(c->begin());
}

// a holds an uncommitted write, so b's insert must throw instead of waiting on the lock.
TEST(Sqlite, LockedDatabaseFailsAtOnce) {
    test::TempDir dir;
    auto path = (dir / "x.sqlite").string();
    auto a = db::SqliteConnection::open(path);
    auto b = db::SqliteConnection::open(path);
    {
        auto tx = a->begin();
        tx->execute("CREATE TABLE T (X INTEGER)");
        tx->commit();
    }
    auto ta = a->begin();
    ta->execute("INSERT INTO T VALUES (1)");
    auto tb = b->begin();
    EXPECT_THROW(tb->execute("INSERT INTO T VALUES (2)"), db::DbError);
}

}  // namespace

namespace {

// The table is empty, so the types must come from the declared columns, not from fetched values.
TEST_P(BothEngines, ColumnTypesAreKnownWithoutValues) {
    auto tx = e.conn().begin();
    auto st = tx->prepare("SELECT ID, NAME, MEMO, DATA FROM T");
    st->execute();
    EXPECT_FALSE(st->next());
    using T = Value::Type;
    EXPECT_EQ(st->columnType(0), T::Integer);
    EXPECT_EQ(st->columnType(1), T::Text);
    EXPECT_EQ(st->columnType(2), T::Text);
    EXPECT_EQ(st->columnType(3), T::Blob);
}

}  // namespace
