// The per-client loads of special prices, family conditions, promotions and sales history
// over the first clients of an ERP (the stand-in's bench-large: 3 special prices and 5
// delivery notes of 10 lines per client), for each engine in one run: the raw copy of the
// same rows (the same ERP queries and price-routine calls, rows inserted by the engine's
// plainest fast technique: Firebird EXECUTE BLOCKs, SQLite prepared inserts, one
// transaction), the full load into empty tables and the same load again with nothing
// changed; milliseconds per client by step.
//
// Usage: bench_client_extras --erp localhost:/path/ERP.GDB [--clients N] [--notes N]

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "BulkInsert.h"
#include "ExchangeDb.h"
#include "RecordingPorts.h"
#include "loaders/ErpProcedure.h"
#include "loaders/prices/PreciosCliente.h"
#include "loaders/promotions/Promociones.h"
#include "loaders/sales/History.h"

using namespace v5;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed steady-clock time in milliseconds, as a double so that sub-millisecond steps still add
// up across clients.
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Plain inserts of whole rows into one exchange table (none: the ERP reads alone).
class RawTable {
public:
    // With write false both writers stay null, so add builds the value vector and drops it and the
    // pass times the ERP reads alone. SQLite gets one prepared insert with a mark per column, e.g.
    // columns A, B, C give "INSERT INTO T (A, B, C) VALUES (?, ?, ?)"; Firebird goes through a
    // BulkInsert on the same transaction.
    RawTable(db::Transaction& tx, db::Engine engine, const loaders::MergeTable& t, bool write)
        : columns_(t.columns.size()) {
        if (!write) return;
        if (engine == db::Engine::Firebird) {
            bulk_ = std::make_unique<erp::BulkInsert>(tx, t.table, t.columns);
        } else {
            std::string sql = "INSERT INTO " + t.table + " (";
            for (std::size_t i = 0; i < t.columns.size(); ++i) sql += (i ? ", " : "") + t.columns[i];
            sql += ") VALUES (";
            for (std::size_t i = 0; i < t.columns.size(); ++i) sql += i ? ", ?" : "?";
            insert_ = tx.prepare(sql + ")");
        }
    }
    void add(const db::Row& r) {
        // Keeps only the first columns_ values, since the source query may return more fields than
        // the exchange table has; each row must carry at least that many values.
        std::vector<db::Value> v(r.values.begin(), r.values.begin() + static_cast<long>(columns_));
        if (bulk_)
            bulk_->add(std::move(v));
        else if (insert_)
            insert_->run(v);
    }
    // Only the Firebird path keeps a batcher; SQLite rows are run as they are added.
    void flush() {
        if (bulk_) bulk_->flush();
    }

private:
    std::size_t columns_;
    std::unique_ptr<erp::BulkInsert> bulk_;
    std::unique_ptr<db::Statement> insert_;
};

// Members are built in declaration order, so db, ports, datos and state exist before ctx takes
// them. The constructor points the session at the ERP path after the first colon, e.g.
// "localhost:/data/ERP.GDB" gives "/data/ERP.GDB"; a dsn without a colon is taken whole.
struct Harness {
    Harness(db::Engine engine, const std::string& dsn) : db(engine) {
        auto& s = datos.sesion;
        s.UsuarioSesion = "SYSDBA";
        s.ClaveSesion = test::sysdbaPassword();
        s.PasswordSYSDBA = test::sysdbaPassword();
        s.UltimoServidor = "localhost";
        auto colon = dsn.find(':');
        s.RutaBDServidor = colon == std::string::npos ? dsn : dsn.substr(colon + 1);
        s.IdEmpresaSesion = 1;
        s.IdGrupoEmpresasSesion = 1;
        agente.RutaBD = db.path();
        ctx.agente = &agente;
        // Opens the exchange database that both the raw copy and the loaders write through
        // ctx.exchange.
        ctx.abrirBDs(engine, db.path());
    }
    test::ExchangeDb db;
    test::RecordingPorts ports;
    session::TDatosSesion datos{ports, ports};
    loaders::LoaderState state;
    loaders::LoaderContext ctx{datos, ports.ports(), state};
    session::Agente agente;
};

// These names are the keys that raw and load add their milliseconds under, and the order the
// report prints them in; "commit" is printed apart.
const char* kSteps[] = {"Promociones", "Tarifas", "Precios Especiales Familia", "Alb. Vta"};

using Times = std::map<std::string, double>;

// The raw copy: the same ERP reads, plain inserts (write false: the reads alone).
Times raw(Harness& h, const std::vector<long long>& clients, int notes, bool write) {
    const db::Engine e = h.db.engine();
    Times t;
    // One read-committed ERP transaction serves every query and routine call of the pass.
    auto erpTx = h.datos.SQLConnectionServidor().begin(db::TxOptions::readCommittedWait());
    h.ctx.exchange.begin();
    db::Transaction& tx = h.ctx.exchange.tx();
    auto cat = [&](const loaders::Catalogue& c, std::size_t i) { return c[i].mergeTable(e); };
    const auto& pc = loaders::ClientPrices::catalogue();
    const auto& pr = loaders::Promotions::catalogue();
    const auto& hc = loaders::SalesHistory::catalogue();
    RawTable precios(tx, e, cat(pc, 0), write), familias(tx, e, cat(pc, 1), write), promos(tx, e, cat(pr, 0), write),
        prom(tx, e, cat(pr, 1), write), reg(tx, e, cat(pr, 2), write), albaranes(tx, e, cat(hc, 0), write),
        lineas(tx, e, cat(hc, 1), write);
    // Every source statement is prepared once and executed per client or per parent row.
    auto qPrecios = erpTx->prepare(pc[0].source), qFamilias = erpTx->prepare(pc[1].source),
         qPromos = erpTx->prepare(pr[0].source), qProm = erpTx->prepare(pr[1].source),
         qReg = erpTx->prepare(pr[2].source), qAlb = erpTx->prepare(hc[0].source), qLin = erpTx->prepare(hc[1].source);
    loaders::ErpProcedure precio(*erpTx, loaders::kProcedimientoPrecio);
    const db::Timestamp ahora = db::Timestamp::now();
    for (long long c : clients) {
        auto t0 = Clock::now();
        // Each promotion's id drives its articles and gifts queries, so the Promociones time
        // includes all three.
        qPromos->execute({c});
        for (const auto& p : qPromos->fetchAll()) {
            promos.add(p);
            qProm->execute({p[0]});
            for (const auto& l : qProm->fetchAll()) prom.add(l);
            qReg->execute({p[0]});
            for (const auto& l : qReg->fetchAll()) reg.add(l);
        }
        auto t1 = Clock::now();
        t["Promociones"] += std::chrono::duration<double, std::milli>(t1 - t0).count();
        qPrecios->execute({c});
        // The row is taken by value so that its price column can be overwritten before the insert.
        for (auto r : qPrecios->fetchAll()) {
            // The price routine is called per special-price row with quantity 1 and the pass's
            // fixed time; its first output replaces value 11 of the row, and when it returns
            // nothing the ERP's value stays.
            precio.set("PARCLIENTE", c).set("PARARTICULO", r[3]).set("PARCANTIDAD", 1.0).set("PARFECHA", ahora);
            precio.set("PARDIRECCIONENVIO", db::Value{});
            auto out = precio.rows();
            if (!out.empty()) r.values[11] = out[0][0];
            precios.add(r);
        }
        t["Tarifas"] += msSince(t1);
        auto t2 = Clock::now();
        qFamilias->execute({c});
        for (const auto& r : qFamilias->fetchAll()) familias.add(r);
        t["Precios Especiales Familia"] += msSince(t2);
        auto t3 = Clock::now();
        // The history query takes the number of delivery notes first, then the client; each note's
        // id then fetches its lines.
        qAlb->execute({notes, c});
        for (const auto& a : qAlb->fetchAll()) {
            albaranes.add(a);
            qLin->execute({a[0]});
            for (const auto& l : qLin->fetchAll()) lineas.add(l);
        }
        t["Alb. Vta"] += msSince(t3);
    }
    auto t4 = Clock::now();
    // Batches are flushed after the loop, so the commit time covers the flushing as well as the
    // commit.
    for (RawTable* r : {&precios, &familias, &promos, &prom, &reg, &albaranes, &lineas}) r->flush();
    h.ctx.exchange.commit();
    t["commit"] += msSince(t4);
    return t;
}

// The four counters are passed by reference to the loaders, and their sum comes back in written.
// The loaders go out of scope before the commit so that the commit is timed alone.
Times load(Harness& h, const std::vector<long long>& clients, int notes, long long& written) {
    const db::Engine e = h.db.engine();
    Times t;
    long long promos = 0, precios = 0, familias = 0, historico = 0;
    h.ctx.exchange.begin();
    {
        loaders::Promotions p(h.ctx, e, promos);
        loaders::ClientPrices cp(h.ctx, e, precios, familias);
        loaders::SalesHistory s(h.ctx, e, historico);
        for (long long c : clients) {
            auto t0 = Clock::now();
            p.CargarPROMOCIONES(c);
            auto t1 = Clock::now();
            t["Promociones"] += std::chrono::duration<double, std::milli>(t1 - t0).count();
            cp.CargarTARIFASARTICULOS(c);
            auto t2 = Clock::now();
            t["Tarifas"] += std::chrono::duration<double, std::milli>(t2 - t1).count();
            cp.CargarPreciosEspeciales(c);
            auto t3 = Clock::now();
            t["Precios Especiales Familia"] += std::chrono::duration<double, std::milli>(t3 - t2).count();
            s.CargarALBARANESVENTA(c, notes);
            t["Alb. Vta"] += msSince(t3);
        }
    }
    auto t4 = Clock::now();
    h.ctx.exchange.commit();
    t["commit"] += msSince(t4);
    written = promos + precios + familias + historico;
    return t;
}

// Sums every step including the commit.
double total(const Times& t) {
    double s = 0;
    for (const auto& [k, v] : t) s += v;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dsn;
    std::size_t count = 500;
    int notes = 5;
    // Arguments are read in pairs; an unknown flag and its value are skipped, and a lone trailing
    // argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--erp")) dsn = argv[i + 1];
        if (!std::strcmp(argv[i], "--clients")) count = std::stoul(argv[i + 1]);
        if (!std::strcmp(argv[i], "--notes")) notes = std::stoi(argv[i + 1]);
    }
    // Without --erp there is nothing to read: exit 2.
    if (dsn.empty()) {
        std::fprintf(stderr, "usage: bench_client_extras --erp localhost:/path/ERP.GDB [--clients N] [--notes N]\n");
        return 2;
    }
    try {
        std::vector<long long> clients;
        {
            // The client list is read once, first N unblocked clients by ascending id, and reused
            // for both engines.
            auto conn = db::FirebirdConnection::attach(test::sysdba(dsn));
            auto tx = conn->begin();
            for (const auto& r : tx->query("SELECT FIRST " + std::to_string(count) +
                                           " IDCLIENTES FROM CLIENTES WHERE BLOQUEADO_SN = 0 ORDER BY IDCLIENTES"))
                clients.push_back(r[0].asInt());
        }
        std::printf("%zu clients, %d delivery notes each; ERP %s\n", clients.size(), notes, dsn.c_str());
        for (db::Engine e : {db::Engine::Firebird, db::Engine::Sqlite}) {
            Times reads, r, full, again;
            long long w1 = 0, w2 = 0;
            {
                // Each raw pass gets its own Harness and so its own exchange database; the
                // reads-only pass writes nothing.
                Harness h(e, dsn);
                reads = raw(h, clients, notes, false);
            }
            {
                Harness h(e, dsn);
                r = raw(h, clients, notes, true);
            }
            {
                Harness h(e, dsn);
                full = load(h, clients, notes, w1);
                // The second load runs on the same harness, into the tables the first just filled,
                // to time a reload with nothing changed.
                again = load(h, clients, notes, w2);
            }
            const double n = static_cast<double>(clients.size());
            std::printf("\n%s\n%-30s %10s %10s %10s %10s\n", test::engineName(e).c_str(), "ms/client", "ERP reads",
                        "raw", "full", "unchanged");
            for (const char* s : kSteps)
                std::printf("  %-28s %10.3f %10.3f %10.3f %10.3f\n", s, reads[s] / n, r[s] / n, full[s] / n,
                            again[s] / n);
            std::printf("  %-28s %10.3f %10.3f %10.3f %10.3f\n", "commit", reads["commit"] / n, r["commit"] / n,
                        full["commit"] / n, again["commit"] / n);
            std::printf(
                "  %-28s %10.1f %10.1f %10.1f %10.1f   (full %.2f x raw, unchanged %.2f x raw; written %lld then "
                "%lld)\n",
                "total ms", total(reads), total(r), total(full), total(again), total(full) / total(r),
                total(again) / total(r), w1, w2);
            // An unchanged reload should cost no more than the ERP reads plus 15 % of the raw
            // copy: reads of 400 ms and a raw copy of 1,000 ms give a goal of 550 ms.
            const double goal = total(reads) + 0.15 * total(r);
            std::printf("  unchanged: ERP reads alone + %.2f x raw (goal <= reads + 0.15 x raw = %.1f ms: %s)\n",
                        (total(again) - total(reads)) / total(r), goal, total(again) <= goal ? "met" : "not met");
        }
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "%s\n", ex.what());
        return 1;
    }
    return 0;
}
