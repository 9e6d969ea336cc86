// The client load of one large route slot (the stand-in's bench-large ERP: 3,000 clients
// with 2 contacts, 2 delivery addresses, 2 agenda notes and their consumptions each), for
// each engine in one run: the raw copy of the same rows (the same ERP queries, read and
// inserted by the engine's plainest fast technique: Firebird EXECUTE BLOCKs, SQLite
// prepared inserts, one transaction), the full load into empty tables, the same load again
// with nothing changed; milliseconds and round trips per client by step, and peak memory.
//
// Usage: bench_clients [--erp localhost:/path/PENALARA.GDB] [firebird|sqlite]
// Without --erp the bench builds a bench-large stand-in once (seed 5301, reference day
// 2024-06-15) and keeps it in the temporary folder for later runs.
//
// Round trips are the TCP segments with data that this process sends (each request to a
// Firebird server is one), counted on its sockets; they cover the ERP and, on Firebird, the
// exchange database too. The consumption period is the 30 days up to the ERP's last
// delivery note.

#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/tcp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>

#include "BulkInsert.h"
#include "ExchangeDb.h"
#include "RecordingPorts.h"
#include "SqlScript.h"
#include "StandinData.h"
#include "loaders/ErpProcedure.h"
#include "loaders/clients/DatosClientes.h"

using namespace v5;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- round trips and memory

// TCP segments with data sent by this process since the last call, over all its sockets.
class RoundTrips {
public:
    std::uint64_t take() {
        std::uint64_t delta = 0;
        std::unordered_map<ino_t, std::uint32_t> now;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            int fd = std::atoi(entry.path().filename().c_str());
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
            tcp_info info{};
            socklen_t len = sizeof info;
            if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) continue;
            auto it = last_.find(st.st_ino);
            delta += info.tcpi_data_segs_out - (it == last_.end() ? 0 : it->second);
            now[st.st_ino] = info.tcpi_data_segs_out;
        }
        last_ = std::move(now);
        return delta;
    }

private:
    std::unordered_map<ino_t, std::uint32_t> last_;
};

// The peak resident size since the last reset, in MB.
void resetPeak() {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}
double peakMb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Time and round trips of each step, as the loader's progress texts announce the steps.
struct Step {
    double ms = 0;
    std::uint64_t trips = 0;
};

class StepClock : public ports::ProgressOutput {
public:
    explicit StepClock(RoundTrips& trips) : trips_(trips) {}

    void start() {
        steps.clear();
        order.clear();
        trips_.take();
        current_ = "opening, client lists";
        since_ = Clock::now();
    }
    void finish() {
        enter("commit");
        enter("");
    }

    void setLabel(const std::string& text) override {
        // "Cargando CLIENTES - Contactos -> ...", "Cargando CLIENTES REPARTO - ...": the step's name
        std::string step = "client rows";
        auto dash = text.find(" - "), arrow = text.find(" ->");
        if (dash != std::string::npos && arrow != std::string::npos && dash < arrow)
            step = text.substr(dash + 3, arrow - dash - 3);
        enter(step);
    }
    void setMaximum(int) override { enter("client rows"); }
    void setPosition(int) override {}
    void setBarVisible(bool) override {}
    void pump() override {}

    std::map<std::string, Step> steps;
    std::vector<std::string> order;

private:
    void enter(const std::string& step) {
        if (step == current_) return;
        auto now = Clock::now();
        if (!current_.empty()) {
            if (!steps.count(current_)) order.push_back(current_);
            Step& s = steps[current_];
            s.ms += std::chrono::duration<double, std::milli>(now - since_).count();
            s.trips += trips_.take();
        }
        current_ = step;
        since_ = now;
    }

    RoundTrips& trips_;
    std::string current_;
    Clock::time_point since_;
};

// ---------------------------------------------------------------- the ERP

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::uint64_t fnv1a(const std::string& text, std::uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The bench-large stand-in, built once from the current scripts and generator.
std::string benchErp() {
    const fs::path erp = fs::path(V5_SOURCE_DIR) / "tools/erp";
    std::uint64_t key = 0;
    for (const char* f : {"erp-schema.sql", "erp-procedures.sql", "StandinData.cpp", "StandinData.h", "StandinNames.h"})
        key = fnv1a(readFile(erp / f), key);
    fs::path dir = fs::temp_directory_path() / "v5-erp-templates";
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    const std::string name = "bench-large-" + std::to_string(key);
    fs::path file = dir / (name + ".gdb");
    int lock = ::open((dir / (name + ".lock")).c_str(), O_CREAT | O_RDWR, 0666);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + name);
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    if (fs::exists(file)) return "localhost:" + file.string();

    std::printf("building the bench-large ERP once in %s (a minute or two)\n", file.c_str());
    std::fflush(stdout);
    fs::path building = dir / (name + ".building.gdb");
    fs::remove(building);
    db::FirebirdConnection::create(test::sysdba("localhost:" + building.string()))->detach();
    // No synchronous writes for a stand-in (credentials through the environment).
    ::setenv("ISC_USER", "SYSDBA", 1);
    ::setenv("ISC_PASSWORD", test::sysdbaPassword().c_str(), 1);
    [[maybe_unused]] int ignored =
        std::system(("gfix -write async localhost:" + building.string() + " >/dev/null 2>&1").c_str());
    auto conn = db::FirebirdConnection::attach(test::sysdba("localhost:" + building.string()));
    erp::runSqlFile(*conn, (erp / "erp-schema.sql").string());
    erp::runSqlFile(*conn, (erp / "erp-procedures.sql").string());
    erp::GenerateOptions o;
    o.size = *erp::standinSize("bench-large");
    o.today = db::Timestamp{2024, 6, 15};
    erp::generateStandinData(*conn, o);
    conn->detach();
    fs::rename(building, file);
    return "localhost:" + file.string();
}

struct Slot {
    long long route = 0;
    std::string code;
    long long clients = 0;
    db::Timestamp from, to;  // the consumption period
};

Slot largestSlot(const std::string& dsn) {
    auto conn = db::FirebirdConnection::attach(test::sysdba(dsn));
    auto tx = conn->begin();
    Slot s;
    auto r = tx->query(
        "SELECT FIRST 1 CR.RUTA, R.CODIGO, COUNT(*) FROM CLIENTESRUTAS CR JOIN RUTAS R ON R.IDRUTAS = CR.RUTA "
        "WHERE R.TIPORUTA = 'P' GROUP BY CR.RUTA, R.CODIGO ORDER BY 3 DESC");
    s.route = r.at(0)[0].asInt();
    s.code = r[0][1].asText();
    s.clients = r[0][2].asInt();
    s.to = tx->scalar("SELECT MAX(FECHAALBARAN) FROM ALBARANESVENTA").asTimestamp();
    s.from = db::Timestamp::fromModifiedJulianDay(s.to.modifiedJulianDay() - 30);
    tx->commit();
    return s;
}

// ---------------------------------------------------------------- the raw copy

// Inserts rows into one exchange table the plainest fast way of its engine.
class RawTable {
public:
    // Without a transaction the rows are only counted.
    RawTable(db::Transaction* tx, db::Engine engine, const std::string& table, std::vector<std::string> columns) {
        if (!tx) return;
        if (engine == db::Engine::Firebird) {
            columns.push_back("ACTUALIZARSN");
            mark_ = true;
            bulk_ = std::make_unique<erp::BulkInsert>(*tx, table, columns);
        } else {
            std::string sql = "INSERT INTO " + table + " (", marks;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                sql += (i ? ", " : "") + columns[i];
                marks += i ? ", ?" : "?";
            }
            insert_ = tx->prepare(sql + ") VALUES (" + marks + ")");
        }
        width_ = columns.size() - (mark_ ? 1 : 0);
    }
    void add(const db::Row& r) {
        ++rows;
        if (!bulk_ && !insert_) return;  // reading only
        std::vector<db::Value> v(r.values.begin(), r.values.begin() + static_cast<std::ptrdiff_t>(width_));
        if (bulk_) {
            v.emplace_back(1);
            bulk_->add(std::move(v));
        } else {
            insert_->run(v);
        }
    }
    void flush() {
        if (bulk_) bulk_->flush();
    }
    std::size_t rows = 0;

private:
    bool mark_ = false;
    std::size_t width_ = 0;
    std::unique_ptr<erp::BulkInsert> bulk_;
    std::unique_ptr<db::Statement> insert_;
};

// Rows read and written (read only without an exchange database); the round trips are
// taken before the ERP connection closes.
std::size_t rawCopy(const std::string& dsn, db::Connection* exchange, db::Engine engine, const Slot& slot,
                    RoundTrips& trips, std::uint64_t& roundTrips) {
    const auto& policy = loaders::ClientsPolicy::of(engine);
    auto erpConn = db::FirebirdConnection::attach(test::sysdba(dsn));
    db::TxOptions ro = db::TxOptions::readCommittedWait();
    ro.readOnly = true;
    auto erp = erpConn->begin(ro);
    auto tx = exchange ? exchange->begin(db::TxOptions::readCommittedWait()) : nullptr;

    auto read = [](db::Statement& st, const std::vector<db::Value>& params) {
        st.execute(params);
        return st.fetchAll();
    };
    RawTable clientes(tx.get(), engine, "CLIENTES", loaders::clientesTable(policy, false).columns);
    auto list = erp->prepare(loaders::clientesServidorSql(8));
    struct Sat {
        loaders::Satellite s;
        std::unique_ptr<db::Statement> source;
        std::unique_ptr<RawTable> table;
    };
    std::vector<Sat> sats;
    for (const auto& t : loaders::satelliteTables()) {
        Sat x{t.satellite, nullptr, nullptr};
        if (t.satellite != loaders::Satellite::Consumos) x.source = erp->prepare(t.source);
        x.table =
            std::make_unique<RawTable>(tx.get(), engine, t.table, loaders::satelliteMerge(t.satellite, policy).columns);
        sats.push_back(std::move(x));
    }
    loaders::ErpProcedure consumos(*erp, loaders::kProcedimientoConsumos);
    std::unordered_map<std::string, std::vector<long long>> articulos;
    for (const auto& r : erp->query(loaders::kArticulosServidor))
        articulos[loaders::codigoArticulo(r[0])].push_back(r[1].asInt());

    const db::Timestamp now = db::Timestamp::now();
    std::size_t rows = 0;
    for (db::Row c : read(*list, {slot.route})) {
        const long long id = c[0].asInt();
        const std::string code = c[1].asText();
        c.values.resize(loaders::kColumnasCliente);
        c.values.emplace_back(now);
        clientes.add(c);
        for (auto& sat : sats) {
            std::vector<db::Row> source;
            if (sat.s == loaders::Satellite::Rutas) {
                source = read(*sat.source, {id, slot.route});
            } else if (sat.source) {
                source = read(*sat.source, {id});
            } else {
                consumos.set("ParClientesTodos", 0)
                    .set("ParCodigoClienteInicio", code)
                    .set("ParCodigoClienteFin", code)
                    .set("ParArticulosTodos", 1)
                    .set("ParCodigoArticuloInicio", "")
                    .set("ParCodigoArticuloFin", "")
                    .set("ParFechaInicio", slot.from)
                    .set("ParFechaFin", slot.to);
                for (const auto& f : consumos.rows()) {
                    const std::string art = f["PARCODIGOARTICULO"].asText();
                    auto it = articulos.find(loaders::codigoArticulo(art));
                    if (it == articulos.end()) continue;
                    for (long long a : it->second) {
                        db::Row r;
                        r.values = {id,
                                    f["PARCODIGOCLIENTE"],
                                    f["PARNOMBRECLIENTE"],
                                    a,
                                    art,
                                    f["PARNOMBREARTICULO"],
                                    f["PARCAJAS"],
                                    f["PARCANTIDAD1"],
                                    f["PARCANTIDAD2"],
                                    f["PARFECHA"],
                                    f["PARPRECIO"]};
                        if (policy.consumptionIdStartsAtZero) r.values.emplace_back(0);
                        source.push_back(std::move(r));
                    }
                }
            }
            for (const auto& r : source) sat.table->add(r);
        }
    }
    clientes.flush();
    rows += clientes.rows;
    for (auto& sat : sats) {
        sat.table->flush();
        rows += sat.table->rows;
    }
    if (tx) tx->commit();
    erp->commit();
    roundTrips = trips.take();
    return rows;
}

// ---------------------------------------------------------------- the loader

struct Phase {
    double ms = 0;
    std::uint64_t trips = 0;
    double peak = 0;
    std::size_t written = 0;
    std::size_t failed = 0;
    std::map<std::string, Step> steps;
    std::vector<std::string> order;
};

class Loader {
public:
    Loader(const std::string& dsn, db::Engine engine, RoundTrips& trips) : db(engine), clock(trips) {
        auto colon = dsn.find(':');
        auto& s = datos.sesion;
        s.UsuarioSesion = "SYSDBA";
        s.ClaveSesion = test::sysdbaPassword();
        s.PasswordSYSDBA = test::sysdbaPassword();
        s.UltimoServidor = dsn.substr(0, colon);
        s.RutaBDServidor = dsn.substr(colon + 1);
        s.IdEmpresaSesion = 1;
        s.IdGrupoEmpresasSesion = 1;
        agente.Codigo = "1";
        ctx.agente = &agente;
        state.MarcarCambiosSN = true;
        if (engine == db::Engine::Firebird)
            loader = std::make_unique<loaders::TDatosClientes>(ctx);
        else
            loader = std::make_unique<loaders::TDatosClientesSQLite>(ctx);
    }

    Phase run(const Slot& slot, RoundTrips& trips) {
        Phase p;
        resetPeak();
        trips.take();
        clock.start();
        auto start = Clock::now();
        auto results = loader->cargar(
            db.path(),
            loaders::CargaRuta{
                .Dia = 8, .IdRutaP = slot.route, .FechaInicioConsumo = slot.from, .FechaFinConsumo = slot.to},
            loaders::Selection::all(loaders::ClientLoader::catalogue()), clock);
        clock.finish();
        p.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        p.peak = peakMb();
        for (const auto& [name, s] : clock.steps) p.trips += s.trips;
        for (const auto& r : results) {
            p.written += r.merge.written;
            p.failed += r.merge.failed;
        }
        p.steps = clock.steps;
        p.order = clock.order;
        return p;
    }

    test::ExchangeDb db;
    test::RecordingPorts ports;
    StepClock clock;
    session::TDatosSesion datos{ports, ports};
    loaders::LoaderState state;
    loaders::LoaderContext ctx{datos, ports::Ports{ports, clock, ports, ports, ports}, state};
    session::Agente agente;
    std::unique_ptr<loaders::ClientLoader> loader;
};

void bench(const std::string& dsn, db::Engine engine, const Slot& slot) {
    const char* name = engine == db::Engine::Firebird ? "Firebird" : "SQLite";
    const double n = static_cast<double>(slot.clients);
    RoundTrips trips;

    auto baseline = [&](db::Connection* exchange) {
        resetPeak();
        trips.take();
        auto start = Clock::now();
        Phase p;
        p.written = rawCopy(dsn, exchange, engine, slot, trips, p.trips);
        p.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        p.peak = peakMb();
        return p;
    };
    Phase reads = baseline(nullptr);
    test::ExchangeDb rawDb(engine);
    Phase raw = baseline(&rawDb.conn());

    Loader loader(dsn, engine, trips);
    Phase full = loader.run(slot, trips);
    Phase again = loader.run(slot, trips);

    std::printf("\n%s\n", name);
    std::printf("  %-34s %9s %10s %10s %9s %9s %10s\n", "", "ms", "ms/client", "rt/client", "rows", "× raw", "peak MB");
    auto line = [&](const char* what, const Phase& p) {
        std::printf("  %-34s %9.0f %10.2f %10.1f %9zu %9.2f %10.0f\n", what, p.ms, p.ms / n, p.trips / n, p.written,
                    p.ms / raw.ms, p.peak);
    };
    line("ERP reads alone (the same queries)", reads);
    line("raw copy (read + plain inserts)", raw);
    line("full load into empty tables", full);
    line("the same load, nothing changed", again);
    if (full.failed + again.failed > 0) std::printf("  %zu rows failed (see the log)\n", full.failed + again.failed);
    std::printf("  by step (ms/client, rt/client)     %21s %21s\n", "full load", "nothing changed");
    for (const auto& step : full.order) {
        const Step& a = full.steps[step];
        const Step& b = again.steps[step];
        std::printf("    %-32s %10.3f %10.2f %10.3f %10.2f\n", step.c_str(), a.ms / n, a.trips / n, b.ms / n,
                    b.trips / n);
    }
    for (const auto& line : loader.ports.callsOf("log")) std::printf("  log: %s\n", line.text().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string dsn, only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--erp" && i + 1 < argc)
            dsn = argv[++i];
        else
            only = a;
    }
    try {
        if (dsn.empty()) dsn = benchErp();
        Slot slot = largestSlot(dsn);
        std::printf("client load of route %s: %lld clients; ERP %s; consumptions %s to %s\n", slot.code.c_str(),
                    slot.clients, dsn.c_str(), slot.from.toString().c_str(), slot.to.toString().c_str());
        if (only != "sqlite") bench(dsn, db::Engine::Firebird, slot);
        if (only != "firebird") bench(dsn, db::Engine::Sqlite, slot);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_clients: %s\n", e.what());
        return 1;
    }
    return 0;
}
