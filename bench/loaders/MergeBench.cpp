// Throughput of the merge engine on a table the size of a large tariff load: N rows of
// TARIFASARTICULOS (the general tariffs' declaration, 18 columns) into an empty exchange
// table, the same rows again (nothing to write), then with every tenth price changed;
// Firebird (local server) with and without grouped writes, and SQLite. Beside them the raw
// copy: the same rows by one prepared insert each, in one transaction. The rows are made in
// memory, so there are no ERP reads: a merge with nothing to write costs its own work only.
// The merges read them packed, as the article loader reads the ERP's; beside each pass, the
// growth of the peak resident memory over the size before it (the source rows already made).
// Usage: bench_merge [rows [firebird|sqlite]]   (default 60000, both engines)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchMemory.h"
#include "ExchangeDatabases.h"
#include "exchange/ExchangeSchema.h"
#include "loaders/TableMerge.h"
#include "loaders/articles/DatosArticulos.h"
#include "ports/ActivityLog.h"

using namespace v5;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<std::string> kColumns = {
    "TARIFA_ID",           "TARIFA_CODIGO",   "TARIFA_NOMBRE", "ARTICULO_ID",
    "ARTICULO_CODIGO",     "ARTICULO_NOMBRE", "CLIENTE_ID",    "CLIENTE_CODIGO",
    "CLIENTE_NOMBRE",      "DESDE",           "HASTA",         "PVP",
    "PVP_MAS_IVA",         "DESCUENTO",       "PVP_OFERTA",    "PVP_OFERTA_MAS_IVA",
    "FECHA_INICIO_OFERTA", "FECHA_FIN_OFERTA"};

struct NullLog : ports::ActivityLog {
    int lines = 0;
    void add(const std::string&, const std::string&) override { ++lines; }
};

// Three tariffs over N / 3 articles.
std::vector<db::Row> sourceRows(int rows, bool changed) {
    auto names = std::make_shared<const db::ColumnNames>(kColumns);
    std::vector<db::Row> out;
    out.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        int tarifa = i % 3 + 1, articulo = i / 3 + 1;
        double pvp = 0.5 + articulo % 97 + tarifa * 0.1 + (changed && i % 10 == 0 ? 1.0 : 0.0);
        out.push_back(
            db::Row{{tarifa, std::to_string(tarifa), "Tarifa " + std::to_string(tarifa), articulo,
                     "ART" + std::to_string(articulo), "Artículo número " + std::to_string(articulo), 0, "", "", 1.0,
                     9999999.0, pvp, pvp * 1.21, 0.0, 0.0, 0.0, db::Timestamp{2026, 1, 1}, db::Timestamp{2026, 12, 31}},
                    names});
    }
    return out;
}

loaders::MergeTable table(db::Engine engine) {
    loaders::MergeTable t = loaders::findDataSet(loaders::ArticleLoader::catalogue(), "tariffs")->mergeTable(engine);
    t.progressText = {};
    return t;
}

loaders::PackedRows packed(const std::vector<db::Row>& rows) {
    loaders::PackedRows out;
    for (const auto& r : rows) out.append(r.values);
    return out;
}

// The same rows by one prepared insert each, into an empty table.
double rawCopy(db::Connection& conn, int rows, long& peakGrowth) {
    auto tx = conn.begin(db::TxOptions::readCommittedWait());
    tx->execute("DELETE FROM TARIFASARTICULOS");
    tx->commit();
    const auto source = sourceRows(rows, false);
    bench::resetPeak();
    const long before = bench::residentMb();
    auto start = Clock::now();
    tx = conn.begin(db::TxOptions::readCommittedWait());
    std::string sql = "INSERT INTO TARIFASARTICULOS (", marks;
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
        sql += (c ? ", " : "") + kColumns[c];
        marks += c ? ", ?" : "?";
    }
    auto st = tx->prepare(sql + ") VALUES (" + marks + ")");
    for (const auto& r : source) st->run(r.values);
    tx->commit();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    peakGrowth = bench::peakMb() - before;
    tx = conn.begin(db::TxOptions::readCommittedWait());
    tx->execute("DELETE FROM TARIFASARTICULOS");
    tx->commit();
    return s;
}

void run(const char* name, db::Connection& conn, const loaders::EnginePolicy& engine, int rows) {
    long rawPeak = 0;
    const double raw = rawCopy(conn, rows, rawPeak);
    std::printf("%-28s %-28s %6d written %8.0f rows/s  (%.2f s)           peak +%ld MB\n", name,
                "raw copy (no ERP reads)", rows, rows / raw, raw, rawPeak);
    std::vector<std::pair<const char*, loaders::PackedRows>> passes;
    passes.emplace_back("into the empty table", packed(sourceRows(rows, false)));
    passes.emplace_back("again, nothing to write", packed(sourceRows(rows, false)));
    passes.emplace_back("every tenth price changed", packed(sourceRows(rows, true)));
    loaders::LoaderState state;
    NullLog log;
    for (const auto& [what, source] : passes) {
        bench::resetPeak();
        const long before = bench::residentMb();
        auto start = Clock::now();
        auto tx = conn.begin(db::TxOptions::readCommittedWait());
        loaders::TableMerger merger(*tx, engine, table(engine.engine), state, log, nullptr);
        auto r = merger.merge(source);
        tx->commit();
        double s = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%-28s %-28s %6zu written %8.0f rows/s  (%.2f s, %.2f x raw)  peak +%ld MB\n", name, what,
                    r.written, rows / s, s, s / raw, bench::peakMb() - before);
    }
    if (log.lines) std::printf("%-28s %d rows failed\n", name, log.lines);
}

}  // namespace

int main(int argc, char** argv) {
    int rows = argc > 1 ? std::atoi(argv[1]) : 60000;
    std::string only = argc > 2 ? argv[2] : "";
    try {
        std::printf("merge of %d rows, read whole, compared, written in one transaction\n", rows);
        if (only != "sqlite") {
            test::ExchangeFirebird fb;
            run("Firebird, blocks of rows", fb.conn(), loaders::EnginePolicy::firebird(), rows);
        }
        if (only != "sqlite") {
            test::ExchangeFirebird fb;
            loaders::EnginePolicy oneByOne = loaders::EnginePolicy::firebird();
            oneByOne.rowsPerBatch = 1;
            run("Firebird, row by row", fb.conn(), oneByOne, rows);
        }
        if (only == "firebird") return 0;
        test::TempDir dir;
        auto sqlite = db::SqliteConnection::open((dir / "BDVendalta.sqlite").string());
        test::runEachCommitted(*sqlite, exchange::sqliteSchemaStatements());
        run("SQLite", *sqlite, loaders::EnginePolicy::sqlite(), rows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_merge: %s\n", e.what());
        return 1;
    }
    return 0;
}
