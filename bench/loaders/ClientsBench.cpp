// The client load of one large route slot with every switch on (the stand-in's bench-large
// ERP: 3,000 clients on the route, 2,872 of them not blocked, each with 2 contacts, 2 delivery
// addresses, 2 agenda notes, its consumptions, a promotion, 3 special prices and 5 delivery
// notes of 10 lines), for each engine in one run: the raw copy of the same rows (the same ERP
// queries and price-routine calls, rows inserted by the engine's plainest fast technique:
// Firebird EXECUTE BLOCKs, SQLite prepared inserts, one transaction), the full load into
// empty tables, the same load again with nothing changed reading everything, and once more
// reading only what changed in the ERP since (the rows read beside the rows written). Per client and step:
// milliseconds, round trips, our CPU and the database server's CPU; the server's record reads per table; peak memory;
// what one call of the price routine costs.
//
// Usage: bench_clients [--erp localhost:/path/PENALARA.GDB] [--notes N] [firebird|sqlite]
// Without --erp the bench builds a bench-large stand-in once (seed 5301, reference day
// 2024-06-15) and keeps it in the temporary folder for later runs. Figures are per client of
// the route's list. On a shared two-core machine the whole run takes about 10 minutes.
//
// Round trips are the TCP segments with data that this process sends (each request to a
// Firebird server is one), counted on its sockets; they cover the ERP and, on Firebird, the
// exchange database too. Server CPU is the Firebird server process's: other work on the
// machine at the same time counts too. Record reads come from the server's monitoring
// tables, for this process's attachments only. The consumption period is the 30 days up to
// the ERP's last delivery note.

#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <linux/tcp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>

#include "BenchErp.h"
#include "BulkInsert.h"
#include "ExchangeDb.h"
#include "RecordingPorts.h"
#include "loaders/ErpProcedure.h"
#include "loaders/clients/DatosClientes.h"
#include "loaders/prices/PreciosCliente.h"
#include "loaders/promotions/Promociones.h"
#include "loaders/sales/History.h"

using namespace v5;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// ---------------------------------------------------------------- what is measured

// TCP segments with data sent by this process over all its sockets, since the start.
class RoundTrips {
public:
    std::uint64_t total() {
        std::unordered_map<ino_t, std::uint32_t> now;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            int fd = std::atoi(entry.path().filename().c_str());
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
            tcp_info info{};
            socklen_t len = sizeof info;
            if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) continue;
            auto it = last_.find(st.st_ino);
            sum_ += info.tcpi_data_segs_out - (it == last_.end() ? 0 : it->second);
            now[st.st_ino] = info.tcpi_data_segs_out;
        }
        last_ = std::move(now);
        return sum_;
    }

private:
    std::unordered_map<ino_t, std::uint32_t> last_;
    std::uint64_t sum_ = 0;
};

double ownCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// User and system CPU of the Firebird server process (SuperServer: one process), in ms.
class ServerCpu {
public:
    ServerCpu() {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream comm(entry.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name == "firebird") {
                stat_ = entry.path() / "stat";
                break;
            }
        }
    }
    bool found() const { return !stat_.empty(); }
    double ms() const {
        if (stat_.empty()) return 0;
        std::ifstream in(stat_);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string f;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {  // fields 14 and 15 of the stat line
            if (i == 14) utime = std::atof(f.c_str());
            if (i == 15) stime = std::atof(f.c_str());
        }
        return (utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    fs::path stat_;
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

struct Step {
    double ms = 0;
    double cpu = 0;     // ours
    double server = 0;  // the database server's
    std::uint64_t trips = 0;

    Step& operator+=(const Step& o) {
        ms += o.ms;
        cpu += o.cpu;
        server += o.server;
        trips += o.trips;
        return *this;
    }
};

// Time, CPU and round trips by named step, the raw copy naming its steps as the loader's
// progress texts name them.
class Steps {
public:
    Steps(RoundTrips& trips, const ServerCpu& server) : trips_(trips), server_(server) {}

    void start(const std::string& step) {
        steps.clear();
        order.clear();
        current_.clear();
        enter(step);
    }
    void enter(const std::string& step) {
        if (step == current_) return;
        Mark now = mark();
        if (!current_.empty()) {
            if (!steps.count(current_)) order.push_back(current_);
            Step& s = steps[current_];
            s.ms += std::chrono::duration<double, std::milli>(now.at - last_.at).count();
            s.cpu += now.cpu - last_.cpu;
            s.server += now.server - last_.server;
            s.trips += now.trips - last_.trips;
        }
        current_ = step;
        last_ = now;
    }
    void stop() { enter(""); }
    Step total() const {
        Step t;
        for (const auto& [name, s] : steps) t += s;
        return t;
    }

    std::map<std::string, Step> steps;
    std::vector<std::string> order;

private:
    struct Mark {
        Clock::time_point at;
        double cpu = 0, server = 0;
        std::uint64_t trips = 0;
    };
    Mark mark() { return {Clock::now(), ownCpuMs(), server_.ms(), trips_.total()}; }

    RoundTrips& trips_;
    const ServerCpu& server_;
    std::string current_;
    Mark last_;
};

constexpr const char* kOpening = "opening, generic promotions, lists";
constexpr const char* kClientRows = "client rows";
constexpr const char* kCommit = "commit";

// The loader's steps as its progress texts announce them.
class StepClock : public ports::ProgressOutput {
public:
    StepClock(Steps& steps, std::size_t clients) : steps_(steps), clients_(clients) {}

    void setLabel(const std::string& text) override {
        // The generic promotions' rows come before the client lists are read.
        if (text.rfind("Cargando PROMOCIONES", 0) == 0) return;
        // "Cargando CLIENTES - Contactos -> ...": the step's name; "Cargando CLIENTES PREVENTA
        // -> ...": the client itself.
        std::string step = kClientRows;
        auto dash = text.find(" - "), arrow = text.find(" ->");
        if (dash != std::string::npos && arrow != std::string::npos && dash < arrow)
            step = text.substr(dash + 3, arrow - dash - 3);
        inClients_ = true;
        steps_.enter(step);
    }
    // The pass sets the bar to its client count, then merges the client rows.
    void setMaximum(int n) override {
        if (static_cast<std::size_t>(n) == clients_) steps_.enter(kClientRows);
    }
    // The last client's position ends the pass: what follows is the commit.
    void setPosition(int n) override {
        if (inClients_ && static_cast<std::size_t>(n) == clients_) steps_.enter(kCommit);
    }
    void setBarVisible(bool) override {}
    void pump() override {}

    void reset() { inClients_ = false; }

private:
    Steps& steps_;
    std::size_t clients_;
    bool inClients_ = false;
};

// Record reads and writes by table of this process's attachments to one Firebird database,
// from the server's monitoring tables.
struct Counts {
    std::int64_t seq = 0, idx = 0, inserts = 0, updates = 0;
};
using TableCounts = std::map<std::string, Counts>;

class TableStats {
public:
    explicit TableStats(const std::string& dsn) : conn_(db::FirebirdConnection::attach(test::sysdba(dsn))) {}

    using Snapshot = std::map<std::pair<long long, std::string>, Counts>;  // by attachment and table
    Snapshot snapshot() {
        auto tx = conn_->begin();
        Snapshot s;
        for (const auto& r : tx->query("SELECT A.MON$ATTACHMENT_ID, TRIM(T.MON$TABLE_NAME), R.MON$RECORD_SEQ_READS, "
                                       "R.MON$RECORD_IDX_READS, R.MON$RECORD_INSERTS, R.MON$RECORD_UPDATES "
                                       "FROM MON$ATTACHMENTS A JOIN MON$TABLE_STATS T ON T.MON$STAT_ID = A.MON$STAT_ID "
                                       "JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$RECORD_STAT_ID "
                                       "WHERE A.MON$REMOTE_PID = ? AND A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION",
                                       {static_cast<long long>(::getpid())})) {
            const std::string table = r[1].asText();
            if (table.rfind("RDB$", 0) == 0 || table.rfind("MON$", 0) == 0) continue;
            s[{r[0].asInt(), table}] = {r[2].asInt(), r[3].asInt(), r[4].asInt(), r[5].asInt()};
        }
        tx->commit();
        return s;
    }
    // What the attachments open at the end did in between.
    static TableCounts delta(const Snapshot& before, const Snapshot& after) {
        TableCounts d;
        for (const auto& [key, a] : after) {
            Counts b;
            if (auto it = before.find(key); it != before.end()) b = it->second;
            Counts& c = d[key.second];
            c.seq += a.seq - b.seq;
            c.idx += a.idx - b.idx;
            c.inserts += a.inserts - b.inserts;
            c.updates += a.updates - b.updates;
        }
        return d;
    }

private:
    std::unique_ptr<db::FirebirdConnection> conn_;
};

// ---------------------------------------------------------------- the ERP

db::TxOptions readOnly() {
    db::TxOptions o = db::TxOptions::readCommittedWait();
    o.readOnly = true;
    return o;
}

struct Slot {
    long long route = 0;
    std::string code;
    std::vector<long long> clients;  // as the route's client list gives them
    db::Timestamp from, to;          // the consumption period
};

Slot largestSlot(const std::string& dsn) {
    auto conn = db::FirebirdConnection::attach(test::sysdba(dsn));
    auto tx = conn->begin(readOnly());
    Slot s;
    auto r = tx->query(
        "SELECT FIRST 1 CR.RUTA, R.CODIGO, COUNT(*) FROM CLIENTESRUTAS CR JOIN RUTAS R ON R.IDRUTAS = CR.RUTA "
        "WHERE R.TIPORUTA = 'P' GROUP BY CR.RUTA, R.CODIGO ORDER BY 3 DESC");
    s.route = r.at(0)[0].asInt();
    s.code = r[0][1].asText();
    for (const auto& c : tx->query(loaders::clientesServidorSql(8), {s.route})) s.clients.push_back(c[0].asInt());
    s.to = tx->scalar("SELECT MAX(FECHAALBARAN) FROM ALBARANESVENTA").asTimestamp();
    s.from = db::Timestamp::fromModifiedJulianDay(s.to.modifiedJulianDay() - 30);
    tx->commit();
    return s;
}

// ---------------------------------------------------------------- the raw copy

// Inserts rows into one exchange table the plainest fast way of its engine: the first
// columns of each row, as many as the table's.
class RawTable {
public:
    // Without a transaction the rows are only counted.
    RawTable(db::Transaction* tx, db::Engine engine, const std::string& table, std::vector<std::string> columns)
        : width_(columns.size()) {
        if (!tx) return;
        if (engine == db::Engine::Firebird) {
            columns.push_back("ACTUALIZARSN");
            bulk_ = std::make_unique<erp::BulkInsert>(*tx, table, columns);
        } else {
            std::string sql = "INSERT INTO " + table + " (", marks;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                sql += (i ? ", " : "") + columns[i];
                marks += i ? ", ?" : "?";
            }
            insert_ = tx->prepare(sql + ") VALUES (" + marks + ")");
        }
    }
    RawTable(db::Transaction* tx, db::Engine engine, const loaders::MergeTable& t)
        : RawTable(tx, engine, t.table, t.columns) {}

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
    std::size_t width_ = 0;
    std::unique_ptr<erp::BulkInsert> bulk_;
    std::unique_ptr<db::Statement> insert_;
};

// The generic promotions, read once per load.
constexpr const char* kPromocionesGenericas =
    "SELECT PR.IDPROMOCIONES, PR.CODIGO, PR.NOMBRE, PR.CLIENTE AS CLIENTE_ID, '' AS CLIENTE_CODIGO, "
    "'' AS CLIENTE_NOMBRE, PR.FECHA_INICIO, PR.FECHA_FIN, PR.PROMOCION_ACTIVA_SN, PR.OBSERVACIONES "
    "FROM PROMOCIONES PR WHERE PR.CLIENTE IS NULL ORDER BY PR.IDPROMOCIONES";

// One call of the price routine as the special prices make it.
struct PriceCall {
    long long client;
    db::Value article;
    double quantity;
};

const loaders::DataSet& dataSet(const loaders::Catalogue& c, const char* name) {
    const loaders::DataSet* d = loaders::findDataSet(c, name);
    if (!d) throw std::logic_error(std::string("no data set ") + name);
    return *d;
}

std::size_t column(const db::Row& r, const char* name) {
    std::size_t i = db::findColumn(*r.names, name);
    if (i == std::string::npos) throw std::runtime_error(std::string("no column ") + name);
    return i;
}

// Every row the load reads, read and written in the loader's order by steps of the same
// names (read only without an exchange transaction). The caller stops the clock after
// committing the ERP transaction. Returns the rows.
std::size_t rawCopy(db::Transaction& erp, db::Transaction* tx, db::Engine engine, const Slot& slot, int notes,
                    Steps& steps, std::vector<PriceCall>* calls) {
    using namespace loaders;
    steps.start(kOpening);
    const ClientsPolicy& policy = ClientsPolicy::of(engine);
    const bool appendsInactive = PromotionsPolicy::of(engine).appendsInactive;
    auto read = [](db::Statement& st, const std::vector<db::Value>& params) {
        st.execute(params);
        return st.fetchAll();
    };
    auto table = [&](const Catalogue& c, const char* name) {
        return std::make_unique<RawTable>(tx, engine, dataSet(c, name).mergeTable(engine));
    };
    auto source = [&](const Catalogue& c, const char* name) { return erp.prepare(dataSet(c, name).source); };

    RawTable clientes(tx, engine, "CLIENTES", clientesTable(policy, false).columns);
    auto list = erp.prepare(clientesServidorSql(8));
    struct Sat {
        Satellite s;
        const char* step;
        std::unique_ptr<db::Statement> source;
        std::unique_ptr<RawTable> table;
    };
    std::vector<Sat> sats;
    for (const auto& t : satelliteTables()) {
        Sat x{t.satellite, t.step, nullptr, nullptr};
        if (t.satellite != Satellite::Consumos) x.source = erp.prepare(t.source);
        x.table = std::make_unique<RawTable>(tx, engine, t.table, satelliteMerge(t.satellite, policy).columns);
        sats.push_back(std::move(x));
    }
    ErpProcedure consumos(erp, kProcedimientoConsumos);
    ErpProcedure precio(erp, kProcedimientoPrecio);
    const auto &pr = Promotions::catalogue(), &pc = ClientPrices::catalogue(), &hc = SalesHistory::catalogue();
    auto promos = table(pr, "promotions"), prom = table(pr, "promotion-articles"), reg = table(pr, "promotion-gifts"),
         precios = table(pc, "special-prices"), familias = table(pc, "family-prices"), albaranes = table(hc, "history"),
         lineas = table(hc, "history-lines");
    auto qPromos = source(pr, "promotions"), qProm = source(pr, "promotion-articles"),
         qReg = source(pr, "promotion-gifts"), qPrecios = source(pc, "special-prices"),
         qFamilias = source(pc, "family-prices"), qAlbaranes = source(hc, "history"),
         qLineas = source(hc, "history-lines");
    auto promotion = [&](const db::Row& p) {
        promos->add(p);
        for (const auto& l : read(*qProm, {p[0]})) prom->add(l);
        for (const auto& l : read(*qReg, {p[0]})) reg->add(l);
    };

    for (const auto& p : erp.query(kPromocionesGenericas)) promotion(p);
    std::unordered_map<std::string, std::vector<long long>> articulos;
    for (const auto& r : erp.query(kArticulosServidor)) articulos[codigoArticulo(r[0])].push_back(r[1].asInt());

    const db::Timestamp now = db::Timestamp::now();
    for (db::Row c : read(*list, {slot.route})) {
        steps.enter(kClientRows);
        const long long id = c[0].asInt();
        const std::string code = c[1].asText();
        c.values.resize(kColumnasCliente);
        c.values.emplace_back(now);
        clientes.add(c);
        for (auto& sat : sats) {
            steps.enter(sat.step);
            std::vector<db::Row> rows;
            if (sat.s == Satellite::Rutas) {
                rows = read(*sat.source, {id, slot.route});
            } else if (sat.source) {
                rows = read(*sat.source, {id});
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
                    auto it = articulos.find(codigoArticulo(art));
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
                        rows.push_back(std::move(r));
                    }
                }
            }
            for (const auto& r : rows) sat.table->add(r);
        }

        // A new promotion already switched off is not added where the engine's policy says so.
        steps.enter("Promociones");
        for (const auto& p : read(*qPromos, {id})) {
            const db::Value& activa = p["PROMOCION_ACTIVA_SN"];
            if (appendsInactive || (!activa.isNull() && activa.asInt() == 1)) promotion(p);
        }

        steps.enter("Tarifas");
        for (db::Row r : read(*qPrecios, {id})) {
            const db::Value article = r["ARTICULO_ID"];
            if (article.isNull() || article.asInt() <= 0) continue;
            const double quantity = r["DESDE"].isNull() ? 1.0 : r["DESDE"].asDouble();
            precio.set("PARCLIENTE", id)
                .set("PARARTICULO", article)
                .set("PARCANTIDAD", quantity)
                .set("PARFECHA", now)
                .set("PARDIRECCIONENVIO", db::Value{});
            auto out = precio.rows();
            const db::Value pvp = out.empty() ? db::Value{} : out[0][0];
            const double iva = r["PORCENTAJEIVA"].isNull() ? 0.0 : r["PORCENTAJEIVA"].asDouble();
            r.values[column(r, "PVP")] = pvp.isNull() ? pvp : db::Value(pvp.asDouble());
            r.values[column(r, "PVP_MAS_IVA")] = pvp.isNull() ? pvp : db::Value(pvp.asDouble() * (1 + iva / 100));
            r.values[column(r, "DESCUENTO")] = out.empty() ? db::Value{} : out[0][1];
            precios->add(r);
            if (calls) calls->push_back({id, article, quantity});
        }

        steps.enter("Precios Especiales Familia");
        for (const auto& r : read(*qFamilias, {id})) familias->add(r);

        steps.enter("Alb. Vta");
        if (notes > 0) {
            for (const auto& n : read(*qAlbaranes, {notes, id})) {
                albaranes->add(n);
                for (const auto& l : read(*qLineas, {n[0]})) lineas->add(l);
            }
        }
    }

    steps.enter(kCommit);
    std::size_t rows = clientes.rows;
    clientes.flush();
    for (auto& sat : sats) {
        sat.table->flush();
        rows += sat.table->rows;
    }
    for (RawTable* t :
         {promos.get(), prom.get(), reg.get(), precios.get(), familias.get(), albaranes.get(), lineas.get()}) {
        t->flush();
        rows += t->rows;
    }
    if (tx) tx->commit();
    return rows;
}

// The calls of the price routine that a load makes, alone, in one read-only transaction.
struct RoutineCost {
    std::size_t calls = 0;
    Step cost;
};

RoutineCost priceRoutine(const std::string& dsn, const std::vector<PriceCall>& calls, Steps& steps) {
    auto conn = db::FirebirdConnection::attach(test::sysdba(dsn));
    auto erp = conn->begin(readOnly());
    loaders::ErpProcedure precio(*erp, loaders::kProcedimientoPrecio);
    const db::Timestamp now = db::Timestamp::now();
    steps.start("price routine");
    for (const auto& c : calls) {
        precio.set("PARCLIENTE", c.client)
            .set("PARARTICULO", c.article)
            .set("PARCANTIDAD", c.quantity)
            .set("PARFECHA", now)
            .set("PARDIRECCIONENVIO", db::Value{});
        precio.rows();
    }
    erp->commit();
    steps.stop();
    return {calls.size(), steps.total()};
}

// ---------------------------------------------------------------- the loader

struct Phase {
    double ms = 0;
    Step total;
    double peak = 0;
    std::size_t written = 0;  // rows inserted (raw copy), rows the merges wrote (loader)
    std::size_t read = 0;     // loader: ERP rows read by the data sets read by query
    std::size_t failed = 0;
    std::size_t rows = 0;  // in the exchange tables of the load afterwards
    std::map<std::string, Step> steps;
    std::vector<std::string> order;
    TableCounts erpReads, exchangeReads;  // the server's record counts by table
};

// The rows of every exchange table the client load writes.
std::size_t exchangeRows(test::ExchangeDb& db) {
    std::set<std::string> tables;
    for (const auto& d : loaders::ClientLoader::catalogue()) tables.insert(d.table);
    std::size_t n = 0;
    for (const auto& t : tables) n += static_cast<std::size_t>(db.scalar("SELECT COUNT(*) FROM " + t).asInt());
    return n;
}

void keepSteps(Phase& p, const Steps& s) {
    p.steps = s.steps;
    p.order = s.order;
    p.total = s.total();
}

class Loader {
public:
    Loader(const std::string& dsn, db::Engine engine, Steps& steps, std::size_t clients)
        : db(engine), clock(steps, clients), steps_(steps) {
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
        agente.RutaBD = db.path();
        ctx.agente = &agente;
        state.MarcarCambiosSN = true;
        if (engine == db::Engine::Firebird)
            loader = std::make_unique<loaders::TDatosClientes>(ctx);
        else
            loader = std::make_unique<loaders::TDatosClientesSQLite>(ctx);
    }

    Phase run(const Slot& slot, int notes) {
        Phase p;
        resetPeak();
        clock.reset();
        steps_.start(kOpening);
        auto start = Clock::now();
        auto results = loader->cargar(db.path(),
                                      loaders::CargaRuta{.Dia = 8,
                                                         .NumeroAlbaranes = notes,
                                                         .IdRutaP = slot.route,
                                                         .FechaInicioConsumo = slot.from,
                                                         .FechaFinConsumo = slot.to},
                                      loaders::Selection::all(loaders::ClientLoader::catalogue()), clock);
        steps_.stop();
        p.ms = msSince(start);
        p.peak = peakMb();
        keepSteps(p, steps_);
        for (const auto& r : results) {
            p.written += r.merge.written;
            p.read += r.merge.read.rows;
            p.failed += r.merge.failed;
        }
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

private:
    Steps& steps_;
};

// ---------------------------------------------------------------- one engine

struct Bench {
    std::string dsn;
    Slot slot;
    int notes = 5;
    RoundTrips trips;
    ServerCpu server;
    Steps steps{trips, server};
    TableStats erpStats{dsn};

    double clients() const { return static_cast<double>(slot.clients.size()); }

    // The raw copy into the exchange database (none: the ERP reads alone).
    Phase raw(db::Engine engine, test::ExchangeDb* exchange, std::vector<PriceCall>* calls = nullptr) {
        std::unique_ptr<TableStats> exStats;
        if (exchange && engine == db::Engine::Firebird)
            exStats = std::make_unique<TableStats>("localhost:" + exchange->path());
        auto erpBefore = erpStats.snapshot();
        auto exBefore = exStats ? exStats->snapshot() : TableStats::Snapshot{};
        Phase p;
        resetPeak();
        auto start = Clock::now();
        auto conn = db::FirebirdConnection::attach(test::sysdba(dsn));
        auto erp = conn->begin(readOnly());
        auto tx = exchange ? exchange->conn().begin(db::TxOptions::readCommittedWait()) : nullptr;
        p.written = rawCopy(*erp, tx.get(), engine, slot, notes, steps, calls);
        erp->commit();
        steps.stop();
        p.ms = msSince(start);
        p.peak = peakMb();
        keepSteps(p, steps);
        p.erpReads = TableStats::delta(erpBefore, erpStats.snapshot());
        if (exStats) p.exchangeReads = TableStats::delta(exBefore, exStats->snapshot());
        if (exchange) p.rows = exchangeRows(*exchange);
        return p;
    }

    Phase load(Loader& loader, TableStats* exStats) {
        auto erpBefore = erpStats.snapshot();
        auto exBefore = exStats ? exStats->snapshot() : TableStats::Snapshot{};
        Phase p = loader.run(slot, notes);
        p.erpReads = TableStats::delta(erpBefore, erpStats.snapshot());
        if (exStats) p.exchangeReads = TableStats::delta(exBefore, exStats->snapshot());
        p.rows = exchangeRows(loader.db);
        return p;
    }

    void report(const Phase& reads, const Phase& raw, const Phase& full, const Phase& again, const Phase& changes,
                const std::vector<std::pair<std::string, Loader*>>& logs) {
        const double n = clients();
        std::printf("  %-40s %8s %10s %10s %10s %10s %8s %8s %8s %7s %8s\n", "", "ms", "ms/client", "rt/client",
                    "cpu/client", "srv/client", "read", "written", "rows", "× raw", "peak MB");
        auto line = [&](const char* what, const Phase& p) {
            std::printf("  %-40s %8.0f %10.2f %10.1f %10.2f %10.2f %8zu %8zu %8zu %7.2f %8.0f\n", what, p.ms, p.ms / n,
                        static_cast<double>(p.total.trips) / n, p.total.cpu / n, p.total.server / n, p.read, p.written,
                        p.rows, p.ms / raw.ms, p.peak);
        };
        line("ERP reads alone (the same reads, calls)", reads);
        line("raw copy (reads + plain inserts)", raw);
        line("full load into empty tables", full);
        line("the same load, nothing changed", again);
        line("again, no ERP change (by changes)", changes);
        std::printf(
            "  read: ERP rows of the client list and the satellites read by query (the procedures' not "
            "counted)\n");
        std::printf("  by changes %.0f ms = %.2f× the whole-read reload (goal ≤ 0.5: %s), %.2f× raw\n", changes.ms,
                    changes.ms / again.ms, changes.ms <= 0.5 * again.ms ? "met" : "not met", changes.ms / raw.ms);
        const double goal = reads.ms + 0.15 * raw.ms;
        std::printf(
            "  goals: full load %.2f× raw (goal 2); unchanged %.0f ms = ERP reads alone + %.2f× raw (goal ≤ reads + "
            "0.15× raw = %.0f ms: %s)\n",
            full.ms / raw.ms, again.ms, (again.ms - reads.ms) / raw.ms, goal, again.ms <= goal ? "met" : "not met");
        if (full.failed + again.failed + changes.failed > 0)
            std::printf("  %zu rows failed (see the log lines below)\n", full.failed + again.failed + changes.failed);

        std::printf("  ms per client by step      %9s %9s %9s %9s %7s %9s %7s %9s\n", "reads", "raw", "full", "× raw",
                    "", "unchanged", "× raw", "changes");
        auto stepOf = [](const Phase& p, const std::string& s) {
            auto it = p.steps.find(s);
            return it == p.steps.end() ? Step{} : it->second;
        };
        std::vector<std::string> order = full.order;
        for (const auto& s : raw.order)
            if (!full.steps.count(s)) order.push_back(s);
        auto ratio = [](double a, double b) { return b > 0.0005 ? a / b : 0.0; };
        for (const auto& s : order) {
            const Step r = stepOf(reads, s), w = stepOf(raw, s), f = stepOf(full, s), a = stepOf(again, s),
                       c = stepOf(changes, s);
            std::printf("    %-26s %9.3f %9.3f %9.3f %9.2f %7s %9.3f %7.2f %9.3f\n", s.c_str(), r.ms / n, w.ms / n,
                        f.ms / n, ratio(f.ms, w.ms), "", a.ms / n, ratio(a.ms, w.ms), c.ms / n);
        }
        std::printf("  per client by step: round trips, our CPU ms, server CPU ms\n");
        std::printf("    %-34s %23s %23s %23s\n", "", "raw copy", "full load", "unchanged");
        for (const auto& s : order) {
            std::printf("    %-34s", s.c_str());
            for (const Phase* p : {&raw, &full, &again}) {
                const Step x = stepOf(*p, s);
                std::printf(" %7.2f %7.3f %7.3f", static_cast<double>(x.trips) / n, x.cpu / n, x.server / n);
            }
            std::printf("\n");
        }
        printReads("ERP", raw.erpReads, full.erpReads, again.erpReads);
        printReads("exchange", raw.exchangeReads, full.exchangeReads, again.exchangeReads);
        for (const auto& [name, loader] : logs)
            for (const auto& l : loader->ports.callsOf("log"))
                std::printf("  log (%s): %s\n", name.c_str(), l.text().c_str());
    }

    void printReads(const char* what, const TableCounts& raw, const TableCounts& full, const TableCounts& again) {
        // Tables with less than one record in 20 clients are left out.
        const double n = clients();
        std::map<std::string, int> tables;
        for (const TableCounts* t : {&raw, &full, &again})
            for (const auto& [name, c] : *t)
                if (static_cast<double>(c.seq + c.idx + c.inserts + c.updates) >= n / 20) tables[name] = 1;
        if (tables.empty()) return;
        std::printf("  %s record reads and writes per client (server statistics)\n", what);
        std::printf("    %-34s %26s %26s %26s\n", "", "raw: seq idx written", "full: seq idx written",
                    "unchanged: seq idx written");
        for (const auto& [name, one] : tables) {
            std::printf("    %-34s", name.c_str());
            for (const TableCounts* t : {&raw, &full, &again}) {
                Counts c;
                if (auto it = t->find(name); it != t->end()) c = it->second;
                std::printf(" %10.1f %7.1f %7.1f", static_cast<double>(c.seq) / n, static_cast<double>(c.idx) / n,
                            static_cast<double>(c.inserts + c.updates) / n);
            }
            std::printf("\n");
        }
    }

    // reads, raw, full, unchanged, as printed
    struct Run {
        Phase reads, raw, full, again, changes;
    };

    Run runEngine(db::Engine engine) {
        Run r;
        std::vector<PriceCall> calls;
        r.reads = raw(engine, nullptr, &calls);
        {
            test::ExchangeDb rawDb(engine);
            r.raw = raw(engine, &rawDb);
        }
        Loader loader(dsn, engine, steps, slot.clients.size());
        std::unique_ptr<TableStats> exStats;
        if (engine == db::Engine::Firebird) exStats = std::make_unique<TableStats>("localhost:" + loader.db.path());
        r.full = load(loader, exStats.get());
        // Today's reload reads everything; the next one only what changed since it.
        loader.state.lectura.alwaysWhole = true;
        r.again = load(loader, exStats.get());
        loader.state.lectura.alwaysWhole = false;
        loader.state.lectura.clientsByChanges = true;  // the default (CLIENTESPORCAMBIOS=1)
        r.changes = load(loader, exStats.get());
        report(r.reads, r.raw, r.full, r.again, r.changes, {{"loader", &loader}});

        {
            RoutineCost c = priceRoutine(dsn, calls, steps);
            const double per = static_cast<double>(c.calls);
            std::printf(
                "  %s alone, the %zu calls of the load (%.1f a client): %.3f ms a call (%.2f round trips, "
                "%.3f ms our CPU, %.3f ms server CPU), %.2f ms a client\n",
                loaders::kProcedimientoPrecio, c.calls, per / clients(), c.cost.ms / per,
                static_cast<double>(c.cost.trips) / per, c.cost.cpu / per, c.cost.server / per, c.cost.ms / clients());
        }
        return r;
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string dsn, only;
    int notes = 5;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--erp" && i + 1 < argc)
            dsn = argv[++i];
        else if (a == "--notes" && i + 1 < argc)
            notes = std::atoi(argv[++i]);
        else if (a == "firebird" || a == "sqlite")
            only = a;
        else {
            std::fprintf(stderr,
                         "usage: bench_clients [--erp localhost:/path/ERP.GDB] [--notes N] "
                         "[firebird|sqlite]\n");
            return 2;
        }
    }
    try {
        if (dsn.empty()) dsn = bench::benchLargeErp();
        Bench b{.dsn = dsn, .slot = largestSlot(dsn), .notes = notes};
        std::printf(
            "client load of route %s, every switch on: %zu clients, %d delivery notes each; ERP %s; "
            "consumptions %s to %s\n",
            b.slot.code.c_str(), b.slot.clients.size(), notes, dsn.c_str(), b.slot.from.toString().c_str(),
            b.slot.to.toString().c_str());
        if (!b.server.found()) std::printf("(the Firebird server process was not found: server CPU reads 0)\n");
        std::fflush(stdout);
        if (only != "sqlite") {
            std::printf("\nFirebird\n");
            b.runEngine(db::Engine::Firebird);
            std::fflush(stdout);
        }
        if (only != "firebird") {
            std::printf("\nSQLite\n");
            b.runEngine(db::Engine::Sqlite);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_clients: %s\n", e.what());
        return 1;
    }
    return 0;
}
