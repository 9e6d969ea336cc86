// Raw insert throughput of the database layer: 100,000 rows of a 20-column table through
// one prepared statement in one transaction, into Firebird (local server) and SQLite, and
// the fastest client-side technique found for Firebird 3: many rows per EXECUTE BLOCK.
// Usage: bench_insert [rows]

#include <chrono>
#include <cstdio>
#include <string>

#include "TestEnv.h"

using namespace v5;
using Clock = std::chrono::steady_clock;

namespace {

// Sets the size of both type arrays, of each row, and of the "?" lists and block parameters.
// Changing it means changing both arrays and the fixed column ranges in fillRow together.
constexpr int kColumns = 20;

// 4 integers, 6 doubles, 8 texts, 2 dates: the mix of an article or client row.
const char* kTypes[kColumns] = {"INTEGER",
                                "INTEGER",
                                "INTEGER",
                                "INTEGER",
                                "DOUBLE PRECISION",
                                "DOUBLE PRECISION",
                                "DOUBLE PRECISION",
                                "DOUBLE PRECISION",
                                "DOUBLE PRECISION",
                                "DOUBLE PRECISION",
                                "VARCHAR(20)",
                                "VARCHAR(60)",
                                "VARCHAR(60)",
                                "VARCHAR(40)",
                                "VARCHAR(40)",
                                "VARCHAR(15)",
                                "VARCHAR(10)",
                                "VARCHAR(100)",
                                "DATE",
                                "DATE"};
// Holds the SQLite types that match kTypes position by position: REAL for the doubles, VARCHAR
// without a length, and DATETIME for the dates. Both tables therefore have the same column layout,
// so fillRow fills either one.
const char* kSqliteTypes[kColumns] = {"INTEGER", "INTEGER", "INTEGER", "INTEGER", "REAL",     "REAL",    "REAL",
                                      "REAL",    "REAL",    "REAL",    "VARCHAR", "VARCHAR",  "VARCHAR", "VARCHAR",
                                      "VARCHAR", "VARCHAR", "VARCHAR", "VARCHAR", "DATETIME", "DATETIME"};

// Builds "CREATE TABLE BENCH (C0 t0, C1 t1, ...)", naming column c as C followed by its index and
// putting a comma before every column after the first. For kColumns 20 the last column is C19. The
// array passed in must hold at least kColumns types, as kTypes and kSqliteTypes do.
std::string createTable(const char* const* types) {
    std::string sql = "CREATE TABLE BENCH (";
    for (int c = 0; c < kColumns; ++c) sql += (c ? ", C" : "C") + std::to_string(c) + " " + types[c];
    return sql + ")";
}

// The vector is resized to kColumns and then every slot is overwritten, so one vector can be
// reused for all rows without clearing it. Worked example for i = 3: C0..C3 are 12..15, C4..C9 are
// 4.75..9.75 and C10 is "ART3". Columns C11..C15 repeat through a fixed number of texts because of
// the modulo.
void fillRow(int i, std::vector<db::Value>& row) {
    row.resize(kColumns);
    // With the default 100,000 rows the largest integer written is 99,999 * 4 + 3 = 399,999.
    for (int c = 0; c < 4; ++c) row[c] = i * 4 + c;
    for (int c = 4; c < 10; ++c) row[c] = i * 0.25 + c;
    row[10] = "ART" + std::to_string(i);
    row[11] = "Cerveza Peñalara especial " + std::to_string(i % 977);
    row[12] = "Almacén Nº " + std::to_string(i % 13);
    row[13] = "Familia " + std::to_string(i % 50);
    row[14] = "Marca " + std::to_string(i % 80);
    row[15] = "8410000" + std::to_string(i % 100000);
    row[16] = "UD";
    row[17] = "Observaciones del artículo número " + std::to_string(i);
    // Keeping the day between 1 and 28 makes every month valid. For i = 30 this gives month 7, day
    // 3, hour 6 and minute 30.
    row[18] = db::Timestamp{2026, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0, 0};
    row[19] = db::Timestamp{2025, 6, 15};
}

// Prints the elapsed seconds and the rate rows / s. For example, 100,000 rows in 2.5 s prints
// 40000 rows/s.
void report(const char* what, int rows, Clock::duration d) {
    double s = std::chrono::duration<double>(d).count();
    std::printf("%-46s %8d rows  %7.2f s  %10.0f rows/s\n", what, rows, s, rows / s);
}

// Each benchmark uses its own scratch database file, so the BENCH tables never collide. The clock
// starts after the table is created, which keeps DDL out of the time. Beginning the transaction,
// preparing, every insert and the commit are all inside the timing.
void benchFirebirdSingle(int rows) {
    test::ScratchFirebird fb("bench1.fdb");
    fb.ddl({createTable(kTypes).c_str()});
    std::string sql = "INSERT INTO BENCH VALUES (?";
    for (int c = 1; c < kColumns; ++c) sql += ", ?";
    sql += ")";
    auto start = Clock::now();
    // All rows go through one transaction and one prepared statement. Only the values bound to it
    // change from row to row.
    auto tx = fb.conn().begin();
    auto ins = tx->prepare(sql);
    std::vector<db::Value> row;
    for (int i = 0; i < rows; ++i) {
        fillRow(i, row);
        ins->run(row);
    }
    tx->commit();
    report("Firebird, one prepared INSERT", rows, Clock::now() - start);
}

// Each block holds perBlock INSERTs and declares perBlock * kColumns input parameters named P0, P1
// and so on. Row r, column c is P(r*kColumns+c), declared with the Firebird type of column c and
// bound to "?". The positional values must therefore come as whole rows, one after another, with
// columns in order. For n = 2, the first INSERT uses P0..P19 and the second uses P20..P39.
void benchFirebirdBlock(int rows, int perBlock) {
    test::ScratchFirebird fb("bench2.fdb");
    fb.ddl({createTable(kTypes).c_str()});
    auto blockSql = [&](int n) {
        std::string decl, body;
        for (int r = 0; r < n; ++r) {
            body += "INSERT INTO BENCH VALUES (";
            for (int c = 0; c < kColumns; ++c) {
                std::string p = "P" + std::to_string(r * kColumns + c);
                decl += (decl.empty() ? "" : ", ") + p + " " + kTypes[c] + " = ?";
                body += (c ? ", :" : ":") + p;
            }
            body += "); ";
        }
        return "EXECUTE BLOCK (" + decl + ") AS BEGIN " + body + "END";
    };
    auto start = Clock::now();
    auto tx = fb.conn().begin();
    // The full-size block is prepared once and then run for every complete group of perBlock rows.
    auto full = tx->prepare(blockSql(perBlock));
    std::vector<db::Value> row, params;
    int i = 0;
    // The condition lets only complete groups through. Rows left over are handled by the block
    // below, which has a smaller parameter count. For example, 1,003 rows with perBlock 50 give 20
    // full blocks (i = 1000) and a 3-row rest. The default 100,000 divides evenly by 10, 25 and
    // 50, so no rest is needed there.
    for (; i + perBlock <= rows; i += perBlock) {
        params.clear();
        for (int r = 0; r < perBlock; ++r) {
            fillRow(i + r, row);
            params.insert(params.end(), row.begin(), row.end());
        }
        full->run(params);
    }
    if (i < rows) {
        // A second statement is prepared, run once and timed with the rest. This is needed because
        // the parameter count depends on the number of rows in the block.
        auto rest = tx->prepare(blockSql(rows - i));
        params.clear();
        for (; i < rows; ++i) {
            fillRow(i, row);
            params.insert(params.end(), row.begin(), row.end());
        }
        rest->run(params);
    }
    tx->commit();
    char what[64];
    std::snprintf(what, sizeof what, "Firebird, EXECUTE BLOCK of %d rows", perBlock);
    report(what, rows, Clock::now() - start);
    // Counting the rows happens after the clock stops, in a new transaction that sees the
    // committed rows. A wrong count only prints a notice; the run goes on.
    auto check = fb.conn().begin();
    if (check->scalar("SELECT COUNT(*) FROM BENCH").asInt() != rows) std::printf("  (row count wrong!)\n");
}

// The database lives in a temporary directory. The table is created and committed in its own
// scoped transaction before timing starts. After that it uses the same single prepared INSERT as
// benchFirebirdSingle, so the two results can be compared.
void benchSqlite(int rows) {
    test::TempDir dir;
    auto conn = db::SqliteConnection::open((dir / "bench.sqlite").string());
    {
        auto tx = conn->begin();
        tx->execute(createTable(kSqliteTypes));
        tx->commit();
    }
    std::string sql = "INSERT INTO BENCH VALUES (?";
    for (int c = 1; c < kColumns; ++c) sql += ", ?";
    sql += ")";
    auto start = Clock::now();
    auto tx = conn->begin();
    auto ins = tx->prepare(sql);
    std::vector<db::Value> row;
    for (int i = 0; i < rows; ++i) {
        fillRow(i, row);
        ins->run(row);
    }
    tx->commit();
    report("SQLite, one prepared INSERT", rows, Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    // With no argument, 100,000 rows are used.
    int rows = argc > 1 ? std::stoi(argv[1]) : 100000;
    // Any std::exception from one benchmark skips the ones after it, prints the message to stderr
    // and exits with 1.
    try {
        benchFirebirdSingle(rows);
        // Each block size runs against a fresh scratch database.
        for (int n : {10, 25, 50}) benchFirebirdBlock(rows, n);
        benchSqlite(rows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_insert: %s\n", e.what());
        return 1;
    }
    return 0;
}
