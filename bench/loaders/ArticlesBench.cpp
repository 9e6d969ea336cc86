// The article load on a large catalogue (the stand-in's bench-large ERP: 40,000 articles in
// 3 tariffs, the drinks with two quantity bands) for one agent, on each exchange engine,
// beside a raw copy of the same rows in the same run:
//   - raw copy: the loader's three source queries read, and their rows inserted into empty
//     tables by the engine's fastest plain technique (EXECUTE BLOCK batches on Firebird, one
//     prepared insert in one transaction on SQLite);
//   - CargarArticulos with every switch into empty tables; again with no ERP change, reading
//     only what changed; the same reading everything (as every reload did before); after 1 %
//     and after 10 % of the prices changed in the ERP, reading only what changed;
//   - the peak resident memory of each pass and of the whole process.
// Per table, the time of the load is shown beside the time of reading its ERP rows, and the
// ERP reads alone beside the whole: a reload with nothing changed cannot cost less than them.
// Usage: bench_articles [ERP database file, or ""] [firebird|sqlite]
//   Without a file the kept bench-large stand-in is used (built once, a few minutes).

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "BenchErp.h"
#include "BenchMemory.h"
#include "BulkInsert.h"
#include "ExchangeDb.h"
#include "TestEnv.h"
#include "loaders/articles/DatosArticulos.h"

using namespace v5;
using Clock = std::chrono::steady_clock;
using bench::peakMb;
using bench::resetPeak;

namespace {

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of this process (user and system): the rest of a pass is spent waiting on the
// database server.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

// A load's peak resident memory, whatever the size of the catalogue's largest table.
constexpr long kPeakGoalMb = 150;

// Ports that cost nothing; the counters note when each table ended.
struct QuietPorts : ports::ActivityLog,
                    ports::ProgressOutput,
                    ports::MessageDialogs,
                    ports::ListeningDisplay,
                    ports::UpdateCounters {
    ports::Ports ports() { return {*this, *this, *this, *this, *this}; }
    void add(const std::string& title, const std::string& description) override {
        if (++logLines <= 3) std::fprintf(stderr, "log: %s %s\n", title.c_str(), description.c_str());
    }
    void setLabel(const std::string&) override {}
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void setBarVisible(bool) override {}
    void pump() override {}
    void showMessage(const std::string& text) override { std::fprintf(stderr, "dialog: %s\n", text.c_str()); }
    bool AvisoError(const std::string&, const std::string&) override { return true; }
    bool ConfirmarProceso(const std::string&, const std::string&, const std::string&, const std::string&) override {
        return false;
    }
    void showQuickHelp(const ports::QuickHelp&) override {}
    void MostrarEscucha(bool) override {}
    // The end of a table: its time and its peak memory, which starts again for the next one.
    void setRegAct(const std::string&, long long) override {
        ends.push_back(Clock::now());
        peaks.push_back(peakMb());
        resetPeak();
    }

    int logLines = 0;
    std::vector<Clock::time_point> ends;
    std::vector<long> peaks;
};

struct Pass {
    std::string what;
    double seconds = 0;
    double cpu = 0;  // of which in this process
    long peak = 0;
    std::vector<double> tables;  // seconds per data set
    std::vector<long> peaks;     // MB per data set
    std::vector<std::size_t> written;
    std::vector<std::size_t> read;  // ERP rows read, per data set
};

struct Erp {
    test::TempDir dir;  // the copy that the price change is made in
    std::string file;
    std::unique_ptr<db::FirebirdConnection> conn;

    std::vector<db::Row> read(const std::string& sql) {
        db::TxOptions options = db::TxOptions::readCommittedWait();
        options.readOnly = true;
        auto tx = conn->begin(options);
        auto rows = tx->query(sql);
        tx->commit();
        return rows;
    }
    void exec(const std::string& sql) {
        auto tx = conn->begin();
        tx->execute(sql);
        tx->commit();
    }
};

// The same rows as the loader reads, inserted as they come into an empty exchange database.
Pass rawCopy(Erp& erp, db::Engine engine, std::vector<double>& reads, double& readsCpu,
             std::vector<std::size_t>& sizes) {
    test::ExchangeDb exchange(engine);
    resetPeak();
    Pass p{.what = "raw copy"};
    auto start = Clock::now();
    const double cpu = cpuSeconds();
    auto tx = exchange.conn().begin(db::TxOptions::readCommittedWait());
    for (const auto& d : loaders::ArticleLoader::catalogue()) {
        auto table = Clock::now();
        const double readCpu = cpuSeconds();
        auto rows = erp.read(d.source);
        reads.push_back(since(table));
        readsCpu += cpuSeconds() - readCpu;
        sizes.push_back(rows.size());
        const auto columns = d.mergeTable(engine).columns;
        if (engine == db::Engine::Firebird) {
            erp::BulkInsert insert(*tx, d.table, columns);
            for (auto& r : rows) {
                r.values.resize(columns.size());
                insert.add(std::move(r.values));
            }
            insert.flush();
        } else {
            std::string sql = "INSERT INTO " + d.table + " (", marks;
            for (std::size_t c = 0; c < columns.size(); ++c) {
                sql += (c ? ", " : "") + columns[c];
                marks += c ? ", ?" : "?";
            }
            auto st = tx->prepare(sql + ") VALUES (" + marks + ")");
            for (const auto& r : rows) {
                for (std::size_t c = 0; c < columns.size(); ++c) st->bind(c, r.values[c]);
                st->run();
            }
        }
        p.written.push_back(rows.size());
        p.tables.push_back(since(table));
        p.peaks.push_back(peakMb());
        resetPeak();
    }
    tx->commit();
    p.seconds = since(start);
    p.cpu = cpuSeconds() - cpu;
    p.peak = *std::max_element(p.peaks.begin(), p.peaks.end());
    return p;
}

// The loader's three passes into a new exchange database.
std::vector<Pass> loaderPasses(Erp& erp, db::Engine engine) {
    test::ExchangeDb exchange(engine);
    QuietPorts quiet;
    session::TDatosSesion datos(quiet, quiet);
    auto& s = datos.sesion;
    s.UsuarioSesion = "SYSDBA";
    s.ClaveSesion = test::sysdbaPassword();
    s.PasswordSYSDBA = test::sysdbaPassword();
    s.UltimoServidor = "localhost";
    s.RutaBDServidor = erp.file;
    s.IdEmpresaSesion = 1;
    s.IdGrupoEmpresasSesion = 1;
    loaders::LoaderState state;
    state.MarcarCambiosSN = true;  // as the request service and the reload load
    loaders::LoaderContext ctx(datos, quiet.ports(), state);
    session::Agente agente;
    agente.Codigo = "1";
    agente.RutaBD = exchange.path();
    ctx.agente = &agente;
    std::unique_ptr<loaders::ArticleLoader> loader;
    if (engine == db::Engine::Firebird)
        loader = std::make_unique<loaders::TDatosArticulos>(ctx);
    else
        loader = std::make_unique<loaders::TDatosArticulosSQLite>(ctx);

    std::vector<Pass> passes;
    for (const char* what : {"CargarArticulos, empty tables", "again, no ERP change", "again, reading everything",
                             "after 1 % of prices changed", "after 10 % of prices changed"}) {
        state.lectura.alwaysWhole = passes.size() == 2;
        if (passes.size() >= 3) {
            erp.exec(
                std::string("UPDATE INTERVALOSTARIFASARTICULOS SET IMPORTEVENTA = IMPORTEVENTA + 0.05, "
                            "IMPORTEVENTACONIVA = IMPORTEVENTACONIVA + 0.06 WHERE MOD(IDINTERVALOSTARIFASARTICULOS, ") +
                (passes.size() == 3 ? "100" : "10") + ") = 0");
            // The old versions are collected first, as a live ERP's readers do long before a reload.
            erp.read("SELECT COUNT(*) FROM INTERVALOSTARIFASARTICULOS");
        }
        resetPeak();
        quiet.ends.clear();
        quiet.peaks.clear();
        Pass p{.what = what};
        auto start = Clock::now();
        const double cpu = cpuSeconds();
        auto results =
            loader->cargar(exchange.path(), loaders::Selection::all(loaders::ArticleLoader::catalogue()), quiet);
        p.seconds = since(start);
        p.cpu = cpuSeconds() - cpu;
        auto last = start;
        for (const auto& end : quiet.ends) {
            p.tables.push_back(std::chrono::duration<double>(end - last).count());
            last = end;
        }
        p.peaks = quiet.peaks;
        p.peak = *std::max_element(p.peaks.begin(), p.peaks.end());
        for (const auto& r : results) {
            p.written.push_back(r.merge.written);
            p.read.push_back(r.merge.read.rows);
        }
        passes.push_back(std::move(p));
    }
    if (quiet.logLines) std::printf("  %d rows failed (see above)\n", quiet.logLines);
    return passes;
}

void print(const char* engine, const Pass& p, double raw, const std::vector<double>& reads) {
    std::printf("%-9s %-30s %7.2f s %5.2f x raw  (cpu %5.2f s)  %4ld MB   written", engine, p.what.c_str(), p.seconds,
                p.seconds / raw, p.cpu, p.peak);
    for (auto w : p.written) std::printf(" %zu", w);
    if (!p.read.empty()) std::printf("   read");
    for (auto r : p.read) std::printf(" %zu", r);
    std::printf("\n%-9s %-30s", "", "  per table (ERP read, peak):");
    for (std::size_t i = 0; i < p.tables.size(); ++i)
        std::printf(" %s %.2f s (%.2f s, %ld MB)", loaders::ArticleLoader::catalogue()[i].name.c_str(), p.tables[i],
                    i < reads.size() ? reads[i] : 0.0, i < p.peaks.size() ? p.peaks[i] : 0L);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string only = argc > 2 ? argv[2] : "";
    try {
        Erp erp;
        if (argc > 1 && *argv[1]) {
            erp.file = argv[1];
        } else {
            // A copy: the last pass changes prices, and the kept ERP serves the other benches.
            const std::string kept = bench::benchLargeErp().substr(std::string("localhost:").size());
            erp.file = (erp.dir / "erp.gdb").string();
            std::filesystem::copy_file(kept, erp.file);
            std::filesystem::permissions(
                erp.file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                              std::filesystem::perms::group_read | std::filesystem::perms::group_write |
                              std::filesystem::perms::others_read | std::filesystem::perms::others_write);
        }
        erp.conn = db::FirebirdConnection::attach(test::sysdba("localhost:" + erp.file));
        std::printf("article load of one agent; times include reading the ERP; peak = resident memory of the pass\n");
        long processPeak = 0;
        for (db::Engine engine : {db::Engine::Firebird, db::Engine::Sqlite}) {
            const char* name = engine == db::Engine::Firebird ? "Firebird" : "SQLite";
            if (!only.empty() && only != (engine == db::Engine::Firebird ? "firebird" : "sqlite")) continue;
            std::vector<double> reads;
            double readsCpu = 0;
            std::vector<std::size_t> sizes;
            Pass raw = rawCopy(erp, engine, reads, readsCpu, sizes);
            if (engine == db::Engine::Firebird || only == "sqlite")
                std::printf("ERP rows: %zu families, %zu articles, %zu general tariff rows\n", sizes[0], sizes[1],
                            sizes[2]);
            double readsAlone = 0;
            for (double r : reads) readsAlone += r;
            std::printf("%-9s %-30s %7.2f s %5.2f x raw  (cpu %5.2f s)\n", name, "ERP reads alone", readsAlone,
                        readsAlone / raw.seconds, readsCpu);
            print(name, raw, raw.seconds, reads);
            processPeak = std::max(processPeak, raw.peak);
            const auto passes = loaderPasses(erp, engine);
            for (const auto& p : passes) {
                print(name, p, raw.seconds, reads);
                processPeak = std::max(processPeak, p.peak);
            }
            const double goal = readsAlone + 0.15 * raw.seconds;
            std::printf(
                "%-9s goals: full load %.2f x raw (goal <= 1.5 x); unchanged %.2f s = ERP reads alone + %.2f x raw "
                "(goal <= reads + 0.15 x raw = %.2f s: %s)\n",
                name, passes[0].seconds / raw.seconds, passes[1].seconds,
                (passes[1].seconds - readsAlone) / raw.seconds, goal, passes[1].seconds <= goal ? "met" : "not met");
            std::printf("%-9s   this process's cpu: unchanged %.2f s = reads %.2f s + %.2f x the raw copy's %.2f s\n",
                        name, passes[1].cpu, readsCpu, (passes[1].cpu - readsCpu) / raw.cpu, raw.cpu);
            auto goalLine = [&](const char* what, const Pass& p, double ratio) {
                std::printf("%-9s   %s: %.2f s = %.3f x raw (goal <= %.1f x: %s)\n", name, what, p.seconds,
                            p.seconds / raw.seconds, ratio, p.seconds <= ratio * raw.seconds ? "met" : "not met");
            };
            goalLine("reading only what changed, nothing changed", passes[1], 0.1);
            goalLine("reading only what changed, 1 % of prices changed", passes[3], 0.2);
            std::printf(
                "%-9s   nothing changed: %.2f s reading what changed against %.2f s reading everything (%.2f x)\n",
                name, passes[1].seconds, passes[2].seconds, passes[1].seconds / passes[2].seconds);
            long loadPeak = 0;
            for (const auto& p : passes) loadPeak = std::max(loadPeak, p.peak);
            std::printf("%-9s   peak resident memory of the load %ld MB (goal < %ld MB: %s); raw copy %ld MB\n", name,
                        loadPeak, kPeakGoalMb, loadPeak < kPeakGoalMb ? "met" : "not met", raw.peak);
        }
        std::printf("peak resident memory of the process (the ERP's generation aside): %ld MB\n", processPeak);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_articles: %s\n", e.what());
        return 1;
    }
    return 0;
}
