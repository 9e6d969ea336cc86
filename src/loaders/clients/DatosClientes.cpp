#include "loaders/clients/DatosClientes.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "loaders/ErpProcedure.h"
#include "loaders/KeepLastMessage.h"
#include "loaders/TableMerge.h"
#include "loaders/prices/PreciosCliente.h"
#include "loaders/promotions/Promociones.h"
#include "loaders/sales/History.h"

namespace v5::loaders {

using db::Row;
using db::Timestamp;
using db::Value;

namespace {

constexpr const char* kClientes = "clients";
// The data sets that stand for the per-client steps after the satellites (their lines
// come with them).
constexpr const char* kPromociones = "promotions";
constexpr const char* kPreciosArticulos = "special-prices";
constexpr const char* kPreciosFamilias = "family-prices";
constexpr const char* kHistorico = "history";

std::string codigoDe(const Row& r) {
    return r[kColumnaCodigo].isNull() ? std::string() : r[kColumnaCodigo].asText();
}

void sumar(LoadResults& total, const LoadResults& add) {
    for (const auto& r : add) {
        auto it = std::find_if(total.begin(), total.end(), [&](const DataSetResult& t) { return t.name == r.name; });
        if (it == total.end())
            total.push_back(r);
        else
            it->merge += r.merge;
    }
}

}  // namespace

std::vector<std::pair<std::string, long long>> ContadoresClientes::lista() const {
    return {{"Clientes", Reg_Act_Clientes},
            {"Consumos", Reg_Act_Consumos},
            {"HistoricoVentas", Reg_Act_HistoricoVentas},
            {"Promociones", Reg_Act_Promociones},
            {"PreciosEspArticulos", Reg_Act_PreciosEspArticulos},
            {"PreciosEspFamilias", Reg_Act_PreciosEspFamilias}};
}

int diaSemana(const Timestamp& t) {
    // Day zero of the scale, 1858-11-17, was a Wednesday.
    return static_cast<int>(((t.modifiedJulianDay() % 7) + 7 + 2) % 7) + 1;
}

Timestamp ProximaFechaEntrega(const DiasVisita& dias, const Timestamp& ahora) {
    // From tomorrow to Sunday, then a whole week from Monday: today's weekday counts only
    // as the date a week ahead.
    int dia = diaSemana(ahora) % 7 + 1;
    bool segundaVuelta = false;
    for (long desplazamiento = 1;; ++desplazamiento) {
        if (dias[static_cast<std::size_t>(dia - 1)]) {
            Timestamp t = Timestamp::fromModifiedJulianDay(ahora.modifiedJulianDay() + desplazamiento);
            t.hour = ahora.hour;
            t.minute = ahora.minute;
            t.second = ahora.second;
            t.fraction = ahora.fraction;
            return t;
        }
        if (dia == 7) {
            if (segundaVuelta) return ahora;
            segundaVuelta = true;
            dia = 1;
        } else {
            ++dia;
        }
    }
}

// One call's ERP statements and exchange merges, prepared at the first use and kept for
// every client of the call.
struct ClientLoader::Carga {
    struct Sat {
        std::unique_ptr<db::Statement> source;  // by client (and route)
        std::unique_ptr<TableMerger> merger;
        MergeResult total;
        std::size_t read = 0;  // ERP rows read client by client
    };

    Carga(LoaderContext& ctx, const ClientsPolicy& policy, const CargaRuta& ruta, Selection on,
          ports::ProgressOutput& progreso, ContadoresClientes& contadores)
        : ctx(ctx), policy(policy), ruta(ruta), on(std::move(on)), progreso(progreso), contadores(contadores),
          erp(ctx.lecturaServidor()) {}

    std::vector<Row> leer(db::Statement& st, const std::vector<Value>& params) {
        st.execute(params);
        return st.fetchAll();
    }
    std::vector<Row> leer(const std::string& sql, const std::vector<Value>& params) {
        auto st = erp->prepare(sql);
        return leer(*st, params);
    }
    // The rows of a source written since `since`: only the tables somebody wrote take part.
    std::vector<Row> leerCambios(const std::string& sql, const ChangeTest& test, const std::vector<Value>& params,
                                 long long since) {
        std::vector<Row> rows;
        for (const auto& q : liveChangeQueries(*erp, sql, test, params, since))
            for (auto& r : leer(q.sql, q.params)) rows.push_back(std::move(r));
        return rows;
    }

    Sat& sat(Satellite s) {
        Sat& x = sats[static_cast<std::size_t>(s)];
        if (!x.merger) {
            const SatelliteTable& t = satelliteTable(s);
            if (s != Satellite::Consumos) x.source = erp->prepare(t.source);
            x.merger = std::make_unique<TableMerger>(ctx.exchange.tx(), policy.exchange(), satelliteMerge(s, policy),
                                                     ctx.state, ctx.ports.log, nullptr);
        }
        return x;
    }

    TableMerger& clientes(bool reparto) {
        auto& m = reparto ? clientesReparto : clientesPreventa;
        if (!m)
            m = std::make_unique<TableMerger>(ctx.exchange.tx(), policy.exchange(), clientesTable(policy, reparto),
                                              ctx.state, ctx.ports.log, nullptr);
        return *m;
    }

    ErpProcedure& consumos() {
        if (!procedimiento) procedimiento.emplace(*erp, kProcedimientoConsumos);
        return *procedimiento;
    }

    Promotions& promociones() {
        if (!promociones_) promociones_.emplace(ctx, policy.engine, contadores.Reg_Act_Promociones);
        return *promociones_;
    }
    ClientPrices& precios() {
        if (!precios_)
            precios_.emplace(ctx, policy.engine, contadores.Reg_Act_PreciosEspArticulos,
                             contadores.Reg_Act_PreciosEspFamilias);
        return *precios_;
    }
    SalesHistory& historico() {
        if (!historico_) historico_.emplace(ctx, policy.engine, contadores.Reg_Act_HistoricoVentas);
        return *historico_;
    }

    // A client created on the tablet and not yet taken into the ERP keeps its row, even when
    // its code is an ERP client's: the import sends the tablet's data to that client, and
    // the next load after it brings the ERP's back.
    bool pendienteTableta(const std::string& codigo) {
        if (!pendientes) {
            pendientes.emplace();
            for (const auto& r : ctx.exchange.tx().query("SELECT CODIGO FROM CLIENTES WHERE CLIENTE_NUEVO_SN = 1"))
                if (!r[0].isNull()) pendientes->insert(r[0].asText());
        }
        if (pendientes->empty()) return false;
        if (pendientes->count(codigo)) return true;
        return policy.clientLookupWithoutBlanks && pendientes->count(withoutBlanks(codigo));
    }

    // The ERP ids of the articles with this code (an inner join by code).
    const std::vector<long long>* articulos(const Value& codigo) {
        if (!idsArticulo) {
            idsArticulo.emplace();
            for (const auto& r : erp->query(kArticulosServidor))
                (*idsArticulo)[codigoArticulo(r[0])].push_back(r[1].asInt());
        }
        auto it = idsArticulo->find(codigoArticulo(codigo));
        return it == idsArticulo->end() ? nullptr : &it->second;
    }

    LoaderContext& ctx;
    const ClientsPolicy& policy;
    CargaRuta ruta;
    Selection on;
    ports::ProgressOutput& progreso;
    ContadoresClientes& contadores;
    std::unique_ptr<db::Transaction> erp;
    std::array<Sat, 6> sats;
    std::unique_ptr<TableMerger> clientesPreventa, clientesReparto;
    MergeResult clientesTotal;
    std::optional<ErpProcedure> procedimiento;
    std::optional<std::unordered_map<std::string, std::vector<long long>>> idsArticulo;
    std::optional<std::unordered_set<std::string>> pendientes;   // codes of tablet clients not yet imported
    const std::unordered_set<std::string>* enReparto = nullptr;  // the pass's membership test, if any
    std::optional<Promotions> promociones_;
    std::optional<ClientPrices> precios_;
    std::optional<SalesHistory> historico_;
    std::map<std::string, MergeResult> extras;  // by data set: promotions, prices, delivery notes
};

ClientLoader::ClientLoader(LoaderContext& ctx, const ClientsPolicy& policy) : ctx_(ctx), policy_(policy) {}

ClientLoader::~ClientLoader() = default;

const Catalogue& ClientLoader::catalogue() {
    static const Catalogue c = [] {
        auto sat = [](Satellite s, const char* switchName, const char* counter) {
            const SatelliteTable& t = satelliteTable(s);
            return DataSet{.name = t.dataSet,
                           .switchName = switchName,
                           .counter = counter,
                           .table = t.table,
                           .emptying = std::string("DELETE FROM ") + t.table,
                           .source = t.source,
                           .mergeTable = [s](db::Engine e) { return satelliteMerge(s, ClientsPolicy::of(e)); }};
        };
        Catalogue c{
            // Clients created on the tablet and not yet taken into the ERP stay.
            {.name = kClientes,
             .switchName = "ClientesSN",
             .counter = "Clientes",
             .table = "CLIENTES",
             .emptying = "DELETE FROM CLIENTES WHERE CLIENTE_NUEVO_SN IS NULL OR CLIENTE_NUEVO_SN <> 1",
             .source = clientesServidorSql(8),
             .mergeTable = [](db::Engine e) { return clientesTable(ClientsPolicy::of(e), false); }},
            sat(Satellite::Competencia, "ClientesSN", ""),
            sat(Satellite::Consumos, "ConsumosSN", "Consumos"),
            sat(Satellite::Contactos, "ClientesSN", ""),
            sat(Satellite::DireccionesEnvio, "ClientesSN", ""),
            sat(Satellite::Notas, "ClientesSN", ""),
            sat(Satellite::Rutas, "ClientesSN", ""),
        };
        // The client documents, promotions and prices that the per-client steps refill, in
        // the full update's emptying order.
        for (const Catalogue* more : {&SalesHistory::catalogue(), &Promotions::catalogue(), &ClientPrices::catalogue()})
            c.insert(c.end(), more->begin(), more->end());
        return c;
    }();
    return c;
}

void ClientLoader::CargarClientes(const std::string& RutaBDAgente, int Dia, int NumeroAlbaranes, long long IdRutaP_1,
                                  long long IdRutaR_1, int TipoCargaCliente_1, bool ClientesSN, bool ConsumosSN,
                                  bool HistoricoVentasSN, bool PromocionesSN, bool PreciosEspArticulosSN,
                                  bool PreciosEspFamiliasSN, ports::ProgressOutput& progreso,
                                  const Timestamp& FechaInicioConsumo, const Timestamp& FechaFinConsumo) {
    const std::map<std::string, bool> switches = {{"ClientesSN", ClientesSN},
                                                  {"ConsumosSN", ConsumosSN},
                                                  {"HistoricoVentasSN", HistoricoVentasSN},
                                                  {"PromocionesSN", PromocionesSN},
                                                  {"PreciosEspArticulosSN", PreciosEspArticulosSN},
                                                  {"PreciosEspFamiliasSN", PreciosEspFamiliasSN}};
    Selection on = Selection::none(catalogue());
    for (const auto& d : catalogue()) on.set(d.name, switches.at(d.switchName));
    cargar(RutaBDAgente,
           CargaRuta{.Dia = Dia,
                     .NumeroAlbaranes = NumeroAlbaranes,
                     .IdRutaP = IdRutaP_1,
                     .IdRutaR = IdRutaR_1,
                     .TipoCargaCliente = TipoCargaCliente_1,
                     .FechaInicioConsumo = FechaInicioConsumo,
                     .FechaFinConsumo = FechaFinConsumo},
           std::move(on), progreso);
}

LoadResults ClientLoader::cargar(const std::string& RutaBDAgente, const CargaRuta& ruta, Selection on,
                                 ports::ProgressOutput& progreso) {
    ctx_.abrirBDs(policy_.engine, RutaBDAgente);
    bool began = false;
    LoadResults results;
    try {
        if (ctx_.state.ActualizarTodoSN) {
            std::vector<std::string> vaciado;
            for (const auto& d : catalogue()) vaciado.push_back(d.emptying);
            began = ctx_.exchange.begin();
            ctx_.vaciar(vaciado);
            // Every slot of the run refills what the first one emptied: the later ones read
            // everything too.
            for (const auto& d : catalogue())
                WatermarkTable::forget(ctx_.exchange.tx(), ctx_.agente ? ctx_.agente->Codigo : std::string(), d.name);
            if (policy_.fullUpdateMarksChanges) ctx_.state.MarcarCambiosSN = true;
            on.setAll(true);
        }
        // Once per call, before any client and whatever the routes.
        MergeResult genericas;
        if (on.has(kPromociones)) {
            Promotions p(ctx_, policy_.engine, contadores.Reg_Act_Promociones);
            genericas = p.CargarPROMOCIONESGenericas(&progreso);
        }
        const bool reparto = ruta.IdRutaR >= 1;
        if (ruta.IdRutaP > 0 || reparto) {
            Carga c(ctx_, policy_, ruta, on, progreso, contadores);
            began = ctx_.exchange.begin() || began;

            // "Preventa = Reparto": only the pre-sale clients that the delivery route has too.
            std::optional<std::unordered_set<std::string>> enReparto;
            if (ruta.TipoCargaCliente == 1 && reparto) {
                enReparto.emplace();
                for (const auto& r : c.leer(clientesIdsSql(ruta.Dia), {ruta.IdRutaR})) enReparto->insert(codigoDe(r));
            }
            // A watermark per pass: its route, the delivery route that decides its members, the day.
            const std::string dia = " D" + std::to_string(ruta.Dia);
            c.enReparto = enReparto ? &*enReparto : nullptr;
            pasada(c, ruta.IdRutaP, false,
                   "P " + std::to_string(ruta.IdRutaP) +
                       (enReparto ? " R " + std::to_string(ruta.IdRutaR) : std::string()) + dia);
            c.enReparto = nullptr;
            if (ruta.TipoCargaCliente == 0 && reparto)
                pasada(c, ruta.IdRutaR, true, "R " + std::to_string(ruta.IdRutaR) + dia);
            c.erp->commit();

            c.extras[kPromociones] += genericas;
            for (const auto& d : catalogue()) {
                if (!on.has(d.name)) continue;
                if (d.name == kClientes) {
                    results.push_back({d.name, c.clientesTotal});
                    continue;
                }
                for (const char* extra : {kPromociones, kPreciosArticulos, kPreciosFamilias, kHistorico})
                    if (d.name == extra) results.push_back({d.name, c.extras[extra]});
                for (const auto& t : satelliteTables())
                    if (d.name == t.dataSet)
                        results.push_back({d.name, c.sats[static_cast<std::size_t>(t.satellite)].total});
            }
        } else if (on.has(kPromociones)) {
            results.push_back({kPromociones, genericas});
        }
        // A failed commit saved nothing: the caller hears of it.
        if (began) ctx_.exchange.commit();
    } catch (...) {
        if (began) ctx_.exchange.discard();
        throw;
    }
    return results;
}

LoadResults ClientLoader::cargarRutas(const std::string& RutaBDAgente, int Dia, int NumeroAlbaranes,
                                      const session::PeriodoConsumo& periodo, Selection on,
                                      ports::ProgressOutput& progreso) {
    const session::Agente& agente = ctx_.agenteActual();
    LoadResults total;
    for (int k = 1; k <= session::routeSlotCount; ++k) {
        if (!agente.slotUsado(k)) continue;
        const session::RouteSlot& slot = agente.rutas[static_cast<std::size_t>(k - 1)];
        sumar(total, cargar(RutaBDAgente,
                            CargaRuta{.Dia = Dia,
                                      .NumeroAlbaranes = NumeroAlbaranes,
                                      .IdRutaP = slot.IdRutaPreventa,
                                      .IdRutaR = slot.IdRutaReparto,
                                      .TipoCargaCliente = slot.TipoCargaClientes,
                                      .FechaInicioConsumo = periodo.FechaInicial,
                                      .FechaFinConsumo = periodo.FechaFinal},
                            on, progreso));
        // The later slots add to what the first one loaded.
        ctx_.state.ActualizarTodoSN = false;
    }
    for (const auto& [name, value] : contadores.lista()) ctx_.mostrarRegAct(name, static_cast<std::size_t>(value));
    return total;
}

RecuentoRuta ClientLoader::contarRuta(long long IdRuta, int Dia, const session::PeriodoConsumo& periodo) {
    auto tx = ctx_.lecturaServidor();
    auto count = [&](const std::string& sql, const std::vector<Value>& params) {
        const Value v = tx->scalar(sql, params);
        return v.isNull() ? 0LL : static_cast<long long>(v.asInt());
    };
    const bool dia = Dia >= 1 && Dia <= 7;
    const std::vector<Value> ruta = {IdRuta};
    const std::string clientes = clientesRutaSql(Dia);
    RecuentoRuta r{
        .clientes = count(countSql(clientesServidorSql(Dia)), ruta),
        .consumos = count(kRecuentoConsumos, {IdRuta, dia ? Dia : 0, periodo.FechaInicial, periodo.FechaFinal}),
        .promociones = count(Promotions::recuentoSql(clientes), ruta),
        .preciosArticulos = count(ClientPrices::recuentoArticulosSql(clientes), ruta),
        .preciosFamilias = count(ClientPrices::recuentoFamiliasSql(clientes), ruta),
    };
    tx->commit();
    return r;
}

void ClientLoader::pasada(Carga& c, long long IdRuta, bool reparto, const std::string& clave) {
    ports::ProgressOutput& progreso = c.progreso;
    const int Dia = c.ruta.Dia;
    if (IdRuta <= 0) {  // a slot without a pre-sale route: an empty pass
        progreso.setMaximum(0);
        progreso.setPosition(0);
        return;
    }

    // Every mark before any row. The client list is read whole, or only the rows changed
    // since its watermark beside the ids and codes of the whole list, which the other data
    // sets walk. A list whose rows are not merged is not tracked.
    const bool merging = c.on.has(kClientes);
    const ChangeTest cambios = clientesChanges(c.enReparto != nullptr);
    const std::string clientesSql = clientesServidorSql(Dia);
    std::optional<SourceRead> lectura;
    const bool seguidos = ctx_.state.lectura.clientsByChanges;
    if (merging && seguidos)
        lectura = ctx_.planSource("clients " + clave, changedRowsText(clientesSql, cambios), *c.erp);
    const bool porCambios = lectura && lectura->plan.path == ReadPath::Changes;

    // A satellite (and the delivery notes) reads only its changes for the clients the list did
    // not bring when its own watermark is no older than the list's: every client that changed
    // since it was written (one new on the route among them) comes in the list and is read whole.
    struct Plan {
        std::optional<SourceRead> lectura;
        bool porCambios = false;
        std::string sql;
        const ChangeTest* changes = nullptr;
        MergeResult antes;  // the data set's figures before this pass
    };
    auto planear = [&](const std::string& dataSet, std::string sql, const ChangeTest& changes,
                       const MergeResult& antes) {
        Plan p{.sql = std::move(sql), .changes = &changes, .antes = antes};
        p.lectura = ctx_.planSource(dataSet + " " + clave, changedRowsText(p.sql, changes), *c.erp);
        p.porCambios =
            porCambios && p.lectura->plan.path == ReadPath::Changes && lectura->plan.since <= p.lectura->plan.since;
        return p;
    };
    std::array<Plan, 6> planes;
    for (const auto& t : satelliteTables()) {
        if (t.changes.empty() || !c.on.has(t.dataSet) || !seguidos) continue;
        planes[static_cast<std::size_t>(t.satellite)] =
            planear(t.dataSet, satelliteRouteSql(t.satellite, Dia), t.changes, c.sat(t.satellite).total);
        c.sat(t.satellite).read = 0;
    }
    // The delivery notes of the clients whose last notes may read otherwise (the number of
    // notes is part of the key).
    Plan historia;
    if (seguidos && c.on.has(kHistorico) && c.ruta.NumeroAlbaranes > 0)
        historia = planear(std::string(kHistorico) + " N" + std::to_string(c.ruta.NumeroAlbaranes),
                           SalesHistory::changedClientsSql(clientesRutaSql(Dia)), SalesHistory::changedClientsTest(),
                           c.extras[kHistorico]);

    std::vector<Row> lista, fuente;  // the clients walked; the client rows to merge
    if (porCambios) {
        fuente = c.leerCambios(clientesSql, cambios, {IdRuta}, lectura->plan.since);
        lista = c.leer(clientesIdsSql(Dia), {IdRuta});
    } else if (merging) {
        fuente = c.leer(clientesSql, {IdRuta});
    } else {
        lista = c.leer(clientesIdsSql(Dia), {IdRuta});
    }
    const std::size_t leidas = fuente.size();
    std::unordered_set<long long> cambiados;  // the clients the changes brought
    for (const auto& r : fuente)
        if (!r[0].isNull()) cambiados.insert(r[0].asInt());
    const bool entera = merging && !porCambios;  // the list walked is the rows merged

    const std::size_t total = entera ? fuente.size() : lista.size();
    progreso.setMaximum(static_cast<int>(total));
    progreso.setPosition(reparto ? 1 : 0);

    struct Cliente {
        bool procesar = false;
        long long id = 0;
        std::string codigo;
    };
    // Which clients a pass processes, and of those, which rows it merges.
    auto elegido = [&](const Row& r, Cliente& cliente) {
        cliente.codigo = codigoDe(r);
        if (c.enReparto && !c.enReparto->count(cliente.codigo)) return false;
        if (cliente.codigo.empty()) return false;
        cliente.procesar = true;
        cliente.id = r[0].isNull() ? 0 : r[0].asInt();
        return c.on.has(kClientes) && !c.pendienteTableta(cliente.codigo);
    };
    std::vector<Cliente> clientes(total);
    std::vector<Row> filas;  // the client rows to merge, with their next delivery date
    const Timestamp ahora = Timestamp::now();
    for (std::size_t n = 0; n < fuente.size(); ++n) {
        Row& r = fuente[n];
        Cliente otro;
        if (!elegido(r, entera ? clientes[n] : otro)) continue;
        DiasVisita dias{};
        for (std::size_t d = 0; d < 7; ++d)
            dias[d] = !r[kColumnaDiasRuta + d].isNull() && r[kColumnaDiasRuta + d].asInt() == 1;
        r.values.resize(kColumnasCliente);
        r.values.emplace_back(ProximaFechaEntrega(dias, ahora));
        filas.push_back(std::move(r));
    }
    if (!entera)
        for (std::size_t n = 0; n < total; ++n) elegido(lista[n], clientes[n]);
    fuente.clear();
    lista.clear();
    MergeResult fila;
    if (!filas.empty()) {
        try {
            if (porCambios) {
                for (const auto& r : filas) lectura->rows.append(r.values);
                std::vector<Row>().swap(filas);
                fila = lectura->mergeInto(c.clientes(reparto));
            } else {
                fila = c.clientes(reparto).merge(filas);
            }
            contadores.Reg_Act_Clientes += static_cast<long long>(fila.written);
        } catch (const std::exception& e) {
            RowErrorLine::timed(textoError("", reparto)).write(ctx_.ports.log, e.what());
            ++fila.failed;
        }
        std::vector<Row>().swap(filas);
        if (lectura) lectura->rows.clear();
    }
    if (lectura) ctx_.keepRead(*lectura, leidas, fila);
    c.clientesTotal += fila;

    // The changed satellite rows of the clients the list did not bring, merged for them as
    // they would be client by client (every key holds the client).
    std::unordered_set<long long> resto;
    for (const auto& cliente : clientes)
        if (cliente.procesar && !cambiados.count(cliente.id)) resto.insert(cliente.id);
    for (const auto& t : satelliteTables()) {
        Plan& p = planes[static_cast<std::size_t>(t.satellite)];
        if (!p.porCambios) continue;
        Carga::Sat& sat = c.sat(t.satellite);
        try {
            std::vector<Value> params = {IdRuta};
            if (t.satellite == Satellite::Rutas) params.push_back(IdRuta);
            std::vector<Row> cambiadas = c.leerCambios(p.sql, *p.changes, params, p.lectura->plan.since);
            sat.read += cambiadas.size();
            std::erase_if(cambiadas, [&](const Row& r) {
                const Value& id = r[t.clientColumn];
                return id.isNull() || !resto.count(id.asInt());
            });
            satelite(c, t.satellite, std::move(cambiadas));
        } catch (const std::exception& e) {
            RowErrorLine::timed(textoError(t.step, reparto)).write(ctx_.ports.log, e.what());
            ++sat.total.failed;
        }
    }

    std::unordered_set<long long> historiasCambiadas;
    std::size_t historiaLeidas = 0;
    bool historiaLeida = true;
    if (historia.porCambios) {
        try {
            for (const auto& r :
                 c.leerCambios(historia.sql, *historia.changes, {IdRuta}, historia.lectura->plan.since)) {
                ++historiaLeidas;
                if (!r[0].isNull()) historiasCambiadas.insert(r[0].asInt());
            }
        } catch (const std::exception& e) {
            // Every client's notes are read as before, and the mark stays where it was.
            RowErrorLine::timed(textoError("Alb. Vta", reparto)).write(ctx_.ports.log, e.what());
            historia.porCambios = false;
            historiaLeida = false;
        }
    }

    for (std::size_t n = 0; n < total; ++n) {
        if (clientes[n].procesar) {
            const std::string& codigo = clientes[n].codigo;
            const long long id = clientes[n].id;
            const bool cambiado = cambiados.count(id) > 0;
            if (c.on.has(kClientes)) progreso.setLabel(textoProgreso("", reparto, codigo, 51, n + 1, total));
            auto paso = [&](Satellite s, auto&& carga) {
                const SatelliteTable& t = satelliteTable(s);
                if (!c.on.has(t.dataSet)) return;
                if (planes[static_cast<std::size_t>(s)].porCambios && !cambiado) return;
                try {
                    progreso.setLabel(textoProgreso(t.step, reparto, codigo, t.blanks, n + 1, total));
                    carga();
                } catch (const std::exception& e) {
                    RowErrorLine::timed(textoError(t.step, reparto)).write(ctx_.ports.log, e.what());
                    ++c.sats[static_cast<std::size_t>(s)].total.failed;
                }
            };
            paso(Satellite::Competencia, [&] { CargarCLIENTES_COMPETENCIA(c, id); });
            paso(Satellite::Contactos, [&] { CargarCLIENTES_CONTACTOS(c, id); });
            paso(Satellite::DireccionesEnvio, [&] { CargarCLIENTES_DIRECCIONESENVIO(c, id); });
            paso(Satellite::Notas, [&] { CargarCLIENTES_NOTAS(c, id); });
            paso(Satellite::Rutas, [&] { CargarCLIENTES_RUTAS(c, id, IdRuta); });
            paso(Satellite::Consumos,
                 [&] { CargarCLIENTES_CONSUMOS(c, id, codigo, c.ruta.FechaInicioConsumo, c.ruta.FechaFinConsumo); });
            extras(c, id, codigo, reparto, n + 1, total,
                   !historia.porCambios || cambiado || historiasCambiadas.count(id) > 0);
        }
        progreso.setPosition(static_cast<int>(n + 1));
        progreso.pump();
    }

    if (historia.lectura) {
        const MergeResult& ahora = c.extras[kHistorico];
        const MergeResult& antes = historia.antes;
        MergeResult pase{.failed = ahora.failed - antes.failed + (historiaLeida ? 0 : 1)};
        // Rows read: the changed clients' ids and every note read.
        const std::size_t notas = ahora.processed + ahora.failed - antes.processed - antes.failed;
        ctx_.keepRead(*historia.lectura, historiaLeidas + notas, pase);
        c.extras[kHistorico].read += pase.read;
    }

    // Each satellite's watermark, unless one of its rows of this pass failed.
    for (const auto& t : satelliteTables()) {
        Plan& p = planes[static_cast<std::size_t>(t.satellite)];
        if (!p.lectura) continue;
        Carga::Sat& sat = c.sat(t.satellite);
        MergeResult pase{.failed = sat.total.failed - p.antes.failed, .targetRead = sat.total.targetRead};
        ctx_.keepRead(*p.lectura, sat.read, pase);
        sat.total.read += pase.read;
    }
}

// The client's rows are found among the table's, read at the first client, by keys that
// hold the client's id.
MergeResult ClientLoader::satelite(Carga& c, Satellite s, std::vector<Row> source) {
    Carga::Sat& sat = c.sat(s);
    if (source.empty()) return {};
    const bool began = ctx_.exchange.begin();
    MergeResult r = sat.merger->merge(source);
    sat.total += r;
    if (began && policy_.satellitesCommit) ctx_.exchange.commit();
    return r;
}

MergeResult ClientLoader::leido(Carga& c, Satellite s, const std::vector<Value>& params) {
    c.progreso.pump();
    Carga::Sat& sat = c.sat(s);
    std::vector<Row> rows = c.leer(*sat.source, params);
    sat.read += rows.size();
    return satelite(c, s, std::move(rows));
}

MergeResult ClientLoader::CargarCLIENTES_COMPETENCIA(Carga& c, long long IdCliente) {
    return leido(c, Satellite::Competencia, {IdCliente});
}

MergeResult ClientLoader::CargarCLIENTES_CONTACTOS(Carga& c, long long IdCliente) {
    return leido(c, Satellite::Contactos, {IdCliente});
}

MergeResult ClientLoader::CargarCLIENTES_DIRECCIONESENVIO(Carga& c, long long IdCliente) {
    return leido(c, Satellite::DireccionesEnvio, {IdCliente});
}

MergeResult ClientLoader::CargarCLIENTES_NOTAS(Carga& c, long long IdCliente) {
    return leido(c, Satellite::Notas, {IdCliente});
}

MergeResult ClientLoader::CargarCLIENTES_RUTAS(Carga& c, long long IdCliente, long long IdRuta) {
    return leido(c, Satellite::Rutas, {IdCliente, IdRuta});
}

MergeResult ClientLoader::CargarCLIENTES_CONSUMOS(Carga& c, long long IdCliente, const std::string& Codigo,
                                                  const Timestamp& FechaInicio, const Timestamp& FechaFin) {
    c.progreso.pump();
    c.sat(Satellite::Consumos);
    ErpProcedure& p = c.consumos();
    p.set("ParClientesTodos", 0)
        .set("ParCodigoClienteInicio", Codigo)
        .set("ParCodigoClienteFin", Codigo)
        .set("ParArticulosTodos", 1)
        .set("ParCodigoArticuloInicio", "")
        .set("ParCodigoArticuloFin", "")
        .set("ParFechaInicio", FechaInicio)
        .set("ParFechaFin", FechaFin);
    std::vector<Row> filas = p.rows();
    std::vector<Row> source;
    if (!filas.empty()) {
        const db::ColumnNames& n = *filas.front().names;
        auto col = [&](const char* name) {
            std::size_t i = db::findColumn(n, name);
            if (i == std::string::npos) throw db::DbError(std::string(kProcedimientoConsumos) + " no devuelve " + name);
            return i;
        };
        const std::size_t cliente = col("PARCODIGOCLIENTE"), nombreCliente = col("PARNOMBRECLIENTE"),
                          articulo = col("PARCODIGOARTICULO"), nombreArticulo = col("PARNOMBREARTICULO"),
                          cajas = col("PARCAJAS"), cantidad1 = col("PARCANTIDAD1"), cantidad2 = col("PARCANTIDAD2"),
                          fecha = col("PARFECHA"), precio = col("PARPRECIO");
        // The rows of the client's code and of an article that the ERP has, in code order.
        std::stable_sort(filas.begin(), filas.end(), [&](const Row& a, const Row& b) {
            return std::pair(a[cliente].asText(), a[articulo].asText()) <
                   std::pair(b[cliente].asText(), b[articulo].asText());
        });
        for (const Row& f : filas) {
            const std::vector<long long>* ids = f[cliente].isNull() ? nullptr : c.articulos(f[articulo]);
            if (!ids) continue;
            for (long long idArticulo : *ids) {
                Row r;
                r.values = {IdCliente, f[cliente],   f[nombreCliente], idArticulo, f[articulo], f[nombreArticulo],
                            f[cajas],  f[cantidad1], f[cantidad2],     f[fecha],   f[precio]};
                if (policy_.consumptionIdStartsAtZero) r.values.emplace_back(0);
                source.push_back(std::move(r));
            }
        }
    }
    MergeResult r = satelite(c, Satellite::Consumos, std::move(source));
    contadores.Reg_Act_Consumos += static_cast<long long>(r.written);
    return r;
}

void ClientLoader::extras(Carga& c, long long IdCliente, const std::string& codigo, bool reparto, std::size_t numero,
                          std::size_t total, bool historia) {
    // sameText: the delivery pass shows the pre-sale text.
    auto paso = [&](const char* dataSet, const char* step, int blanks, bool sameText, auto&& carga) {
        if (!c.on.has(dataSet)) return;
        try {
            c.progreso.setLabel(textoProgreso(step, reparto && !sameText, codigo, blanks, numero, total));
            c.extras[dataSet] += carga();
        } catch (const std::exception& e) {
            RowErrorLine::timed(textoError(step, reparto)).write(ctx_.ports.log, e.what());
            ++c.extras[dataSet].failed;
        }
    };
    paso(kPromociones, "Promociones", 56, false, [&] { return c.promociones().CargarPROMOCIONES(IdCliente); });
    paso(kPreciosArticulos, "Tarifas", 52, false, [&] { return c.precios().CargarTARIFASARTICULOS(IdCliente); });
    paso(kPreciosFamilias, "Precios Especiales Familia", 52, true,
         [&] { return c.precios().CargarPreciosEspeciales(IdCliente); });
    if (historia)
        paso(kHistorico, "Alb. Vta", 53, false,
             [&] { return c.historico().CargarALBARANESVENTA(IdCliente, c.ruta.NumeroAlbaranes); });
}

ClientRefresh ClientLoader::actualizar(const std::string& Codigo, int NumeroAlbaranes, ports::ProgressOutput& progreso,
                                       const Timestamp& FechaInicioConsumo, const Timestamp& FechaFinConsumo) {
    progreso.pump();
    ClientRefresh result;
    // A blank code would match the rows that belong to no client (generic promotions,
    // general tariffs): refused before anything is opened or deleted.
    if (Codigo.find_first_not_of(' ') == std::string::npos) {
        result.error = "código de cliente en blanco";
        return result;
    }
    ctx_.abrirBDs(policy_.engine, ctx_.agenteActual().RutaBD);
    const RowErrorLine error = RowErrorLine::timed(textoError("", false));
    KeepLastMessage log(ctx_.ports.log, error.text);
    // The tablet's code may be longer than any column holds: such a code is simply not found.
    const std::string codigo = "CAST(? AS VARCHAR(255))";
    ctx_.exchange.begin();
    try {
        db::Transaction& tx = ctx_.exchange.tx();
        // A client entered on the tablet under this code waits for its import: refreshing it
        // would delete what the tablet wrote.
        if (tx.scalar("SELECT COUNT(*) FROM CLIENTES WHERE CODIGO = " + codigo + " AND CLIENTE_NUEVO_SN = 1", {Codigo})
                .asInt() > 0) {
            ctx_.exchange.discard();
            result.error = "el cliente " + Codigo + " de la tableta aún no se ha importado";
            return result;
        }
        // The deletes, the client's row and its data stand or fall together: the tablet never
        // loses a client that the ERP still sends. Visit days and family prices stay.
        for (const char* table : {"CLIENTES_COMPETENCIA", "CLIENTES_CONSUMOS", "CLIENTES_CONTACTOS",
                                  "CLIENTES_DIRECCIONESENVIO", "CLIENTES_NOTAS", "TARIFASARTICULOS"})
            tx.execute(std::string("DELETE FROM ") + table + " WHERE CLIENTE_CODIGO = " + codigo, {Codigo});
        // Generic promotions carry no client: never the client's to delete.
        tx.execute("DELETE FROM PROMOCIONES WHERE CLIENTE_CODIGO = " + codigo + " AND CLIENTE_ID > 0", {Codigo});
        tx.execute("DELETE FROM CLIENTES WHERE CODIGO = " + codigo, {Codigo});

        std::vector<Row> source = ctx_.leerServidor(clienteServidorSql(), {Codigo});
        progreso.setMaximum(static_cast<int>(source.size()) + 1);
        progreso.setLabel("\r\nActualizando CLIENTE -> Código:   " + Codigo);
        if (source.empty() || codigoDe(source.front()).empty()) {
            // Blocked or gone in the ERP: the tablet loses it too.
            ctx_.exchange.commit();
            result.removed = true;
            result.error = "el ERP ya no envía el cliente " + Codigo + ": borrado";
            return result;
        }
        result.found = true;
        Row row = std::move(source.front());
        const long long id = row[0].asInt();
        row.values.resize(kColumnasCliente);
        {
            MergeTable t = clienteRefreshTable(policy_);
            t.rowError = error;
            TableMerger merger(tx, policy_.exchange(), std::move(t), ctx_.state, log, nullptr);
            result.merge = merger.merge({row}, {Codigo});
        }
        if (result.merge.failed > 0) {
            ctx_.exchange.discard();
            result.error = log.last;
            return result;
        }
        contadores.Reg_Act_Clientes += static_cast<long long>(result.merge.written);

        // The client's data: a failing step is logged and the others go on.
        Carga c(ctx_, policy_,
                CargaRuta{.NumeroAlbaranes = NumeroAlbaranes,
                          .FechaInicioConsumo = FechaInicioConsumo,
                          .FechaFinConsumo = FechaFinConsumo},
                Selection::all(catalogue()), progreso, contadores);
        auto paso = [&](const char* dataSet, const char* step, auto&& carga) {
            try {
                MergeResult r = carga();
                result.extras.push_back({dataSet, r});
            } catch (const std::exception& e) {
                RowErrorLine::timed(textoError(step, false)).write(ctx_.ports.log, e.what());
                result.extras.push_back({dataSet, MergeResult{.failed = 1}});
            }
        };
        auto sat = [&](Satellite s, auto&& carga) { paso(satelliteTable(s).dataSet, satelliteTable(s).step, carga); };
        sat(Satellite::Competencia, [&] { return CargarCLIENTES_COMPETENCIA(c, id); });
        sat(Satellite::Consumos,
            [&] { return CargarCLIENTES_CONSUMOS(c, id, Codigo, FechaInicioConsumo, FechaFinConsumo); });
        sat(Satellite::Contactos, [&] { return CargarCLIENTES_CONTACTOS(c, id); });
        sat(Satellite::DireccionesEnvio, [&] { return CargarCLIENTES_DIRECCIONESENVIO(c, id); });
        sat(Satellite::Notas, [&] { return CargarCLIENTES_NOTAS(c, id); });
        paso(kPromociones, "Promociones", [&] { return c.promociones().CargarPROMOCIONES(id); });
        paso(kPreciosArticulos, "Tarifas", [&] { return c.precios().CargarTARIFASARTICULOS(id); });
        // The client's delivery notes are written again: the lines of its notes, then the notes.
        // The note ids first: a sub-query would scan the notes (no index on the client) once
        // per line.
        std::vector<Value> notas;
        for (const auto& r : tx.query("SELECT IDALBARANESVENTA FROM ALBARANESVENTA WHERE CLIENTE_ID = ?", {id}))
            notas.push_back(r[0]);
        constexpr std::size_t kPorSentencia = 100;
        for (std::size_t i = 0; i < notas.size(); i += kPorSentencia) {
            const std::vector<Value> ids(
                notas.begin() + static_cast<std::ptrdiff_t>(i),
                notas.begin() + static_cast<std::ptrdiff_t>(std::min(notas.size(), i + kPorSentencia)));
            std::string sql = "DELETE FROM LINEASALBARANVENTA WHERE ALBARANVENTA_ID IN (?";
            for (std::size_t k = 1; k < ids.size(); ++k) sql += ", ?";
            tx.execute(sql + ")", ids);
        }
        tx.execute("DELETE FROM ALBARANESVENTA WHERE CLIENTE_CODIGO = " + codigo, {Codigo});
        paso(kHistorico, "Alb. Vta", [&] { return c.historico().CargarALBARANESVENTA(id, NumeroAlbaranes); });
        c.erp->commit();

        progreso.setPosition(static_cast<int>(source.size()) + 1);
        ctx_.exchange.commit();
        result.ok = true;
    } catch (const std::exception& e) {
        ctx_.exchange.discard();
        error.write(log, e.what());
        result.error = e.what();
    }
    return result;
}

}  // namespace v5::loaders
