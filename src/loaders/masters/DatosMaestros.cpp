/*
 * Loads the master tables (companies, pre-sale agents, the agent's pre-sale routes, warehouses and
 * tariff headers) plus the sales module's document series into the exchange database of either
 * engine, with MastersPolicy choosing each difference. Cargar_Datos_Maestros opens both databases
 * and, on a full update, empties every catalogued table and selects every data set; it then runs
 * the selected steps in a fixed order. The steps in this file read their ERP query through the
 * context, merge it with a TableMerger built from the table descriptions below, and keep the
 * read's figures with the result. Under the SQLite policy the merges also remember company, agent
 * and warehouse values in valores_, which GrabarCONFIGURACION writes after a full update. The
 * final commit decides whether anything is saved, and any exception discards the exchange
 * transaction and rethrows.
 */
#include "loaders/masters/DatosMaestros.h"

#include "loaders/TableMerge.h"
#include "platform/HostAddress.h"

namespace v5::loaders {

using db::Row;
using db::Value;

namespace {

// Each company with its base currency joined in; the INNER JOIN leaves out a company whose
// MONEDABASE matches no currency. The column order is the one empresasTable lists and the one
// cargarEmpresas reads as r[0] to r[5].
constexpr const char* kEmpresasServidor =
    "SELECT EMPRESAS.IDEMPRESAS, EMPRESAS.CODIGO, EMPRESAS.NOMBRE, EMPRESAS.MONEDABASE AS MONEDAEMPRESA_ID, "
    "MONEDAS.CODIGO AS MONEDAEMPRESA_CODIGO, MONEDAS.NOMBRE AS MONEDAEMPRESA_NOMBRE "
    "FROM EMPRESAS INNER JOIN MONEDAS ON EMPRESAS.MONEDABASE = MONEDAS.IDMONEDAS";
// The single parameter is the session's company, bound by cargarAgentes; the policy's
// agentsTargetFilter repeats this condition so the merge compares only the matching target rows.
constexpr const char* kAgentesServidor =
    "SELECT IDAGENTESVENTA, CODIGO, NOMBRE, TIPOAGENTE, FOTO, EMPRESA FROM AGENTESVENTA "
    "WHERE TIPOAGENTE = 'Preventa' AND EMPRESA = ?";
// One route by id; cargarRutas runs it once per slot with that slot's pre-sale route bound.
constexpr const char* kRutasServidor = "SELECT IDRUTAS, CODIGO, NOMBRE, TIPORUTA FROM RUTAS WHERE IDRUTAS = ?";
// Both warehouse queries exclude truck warehouses, as almacenesTable's target filter does, so the
// two sides of the merge cover the same rows.
constexpr const char* kAlmacenesServidor =
    "SELECT IDALMACENES, CODIGO, NOMBRE FROM ALMACENES WHERE ALMACEN_REPARTO_CAMION = 0";
// The same rows with the fourth column ALMACEN_REPARTO_CAMION; almacenesServidor picks it when the
// policy copies that column.
constexpr const char* kAlmacenesServidorCamion =
    "SELECT IDALMACENES, CODIGO, NOMBRE, ALMACEN_REPARTO_CAMION FROM ALMACENES WHERE ALMACEN_REPARTO_CAMION = 0";
// Unfiltered: every ERP tariff header.
constexpr const char* kTarifasServidor = "SELECT IDTARIFAS, CODIGO, NOMBRE FROM TARIFAS";

// The master tables are found by their code and copied whole.
MergeTable porCodigo(std::string table, std::vector<std::string> columns, const std::string& nombre) {
    // The key and its test both use column 1, which is CODIGO in every caller's column list, so
    // target rows are matched by code rather than by id.
    MergeTable t;
    t.table = std::move(table);
    t.columns = std::move(columns);
    t.key = {1};
    t.keyTest = codeNotEmpty(1);
    t.rowError = RowErrorLine::titled("Error Cargando " + nombre + ": ");
    t.progressText = registroText("Cargando " + nombre + ":  ->  Registro  Nº: ");
    return t;
}

// No target filter: the merge compares against the whole EMPRESAS table.
MergeTable empresasTable(db::Engine) {
    return porCodigo(
        "EMPRESAS",
        {"IDEMPRESAS", "CODIGO", "NOMBRE", "MONEDAEMPRESA_ID", "MONEDAEMPRESA_CODIGO", "MONEDAEMPRESA_NOMBRE"},
        "EMPRESAS");
}

MergeTable agentesTable(db::Engine engine) {
    // The target filter has one parameter, bound by cargarAgentes with the same company id as the
    // source read.
    MergeTable t =
        porCodigo("AGENTESVENTA", {"IDAGENTESVENTA", "CODIGO", "NOMBRE", "TIPOAGENTE", "FOTO", "EMPRESA"}, "AGENTES");
    // The target has the source's filter, so other companies' rows stay as they are.
    t.targetFilter = MastersPolicy::of(engine).agentsTargetFilter;
    return t;
}

MergeTable rutasTable(db::Engine) {
    // The target filter's parameter is bound with each slot's route id, so each merge sees only
    // that route's target row and never deletes another route's.
    MergeTable t = porCodigo("RUTAS", {"IDRUTAS", "CODIGO", "NOMBRE", "TIPORUTA"}, "RUTAS");
    t.targetFilter = "IDRUTAS = ?";
    t.drivesBar = false;  // one step of the bar per route
    return t;
}

MergeTable almacenesTable(db::Engine engine) {
    std::vector<std::string> columns = {"IDALMACENES", "CODIGO", "NOMBRE"};
    // The column is appended last so the column list stays aligned with the fourth column of
    // kAlmacenesServidorCamion.
    if (MastersPolicy::of(engine).warehouseTruckColumn) columns.push_back("ALMACEN_REPARTO_CAMION");
    MergeTable t = porCodigo("ALMACENES", std::move(columns), "ALMACENES");
    // Same condition as the source query, so truck warehouses already in the target are left
    // alone.
    t.targetFilter = "ALMACEN_REPARTO_CAMION = 0";
    return t;
}

// Unlike porCodigo, the key stays on the code (column 1) while the key test looks at IDTARIFAS
// (column 0); only differing columns are written, and errors are logged with a time stamp.
MergeTable tarifasTable(db::Engine) {
    MergeTable t;
    t.table = "TARIFAS";
    t.columns = {"IDTARIFAS", "CODIGO", "NOMBRE"};
    t.key = {1};
    t.keyTest = idAboveZero(0);
    t.copy = CopyMode::Differing;
    t.rowError = RowErrorLine::timed("   Error dsTarifas.DataSet.Post ");
    t.targetOpenError = RowErrorLine::timed("   Error cdsTarifas.Active := True ");
    return t;
}

}  // namespace

// Firebird: no truck column, no CONFIGURACION, a companies read failure propagates, and a full
// update switches MarcarCambiosSN on.
const MastersPolicy& MastersPolicy::firebird() {
    static const MastersPolicy p{
        .engine = db::Engine::Firebird,
        .warehouseTruckColumn = false,
        .remembersConfiguracion = false,
        .showsCompaniesSourceFailure = false,
        .fullUpdateMarksChanges = true,
        .agentsTargetFilter = "TIPOAGENTE = 'Preventa' AND EMPRESA = ?",
    };
    return p;
}

// SQLite: the opposite of each Firebird choice, plus an agents filter that trims TIPOAGENTE before
// comparing.
const MastersPolicy& MastersPolicy::sqlite() {
    static const MastersPolicy p{
        .engine = db::Engine::Sqlite,
        .warehouseTruckColumn = true,
        .remembersConfiguracion = true,
        .showsCompaniesSourceFailure = true,
        .fullUpdateMarksChanges = false,
        .agentsTargetFilter = "RTRIM(TIPOAGENTE) = 'Preventa' AND EMPRESA = ?",
    };
    return p;
}

// Every engine other than Firebird gets the SQLite policy.
const MastersPolicy& MastersPolicy::of(db::Engine engine) {
    return engine == db::Engine::Firebird ? firebird() : sqlite();
}

const Catalogue& MasterDataLoader::catalogue() {
    // Built once on first use. Its order is the emptying order of a full update, the document
    // series' DELETE included because that data set is appended at the end.
    static const Catalogue c = [] {
        Catalogue c = {
            {.name = "EMPRESAS",
             .switchName = "EmpresasSN",
             .counter = "Empresas",
             .table = "EMPRESAS",
             .emptying = "DELETE FROM EMPRESAS",
             .source = kEmpresasServidor,
             .changes = {.tables = {"EMPRESAS", "MONEDAS"}},
             .mergeTable = empresasTable},
            {.name = "AGENTESVENTA",
             .switchName = "AgentesSN",
             .counter = "Agentes",
             .table = "AGENTESVENTA",
             .emptying = "DELETE FROM AGENTESVENTA",
             .source = kAgentesServidor,
             .changes = {.tables = {"AGENTESVENTA"}},
             .mergeTable = agentesTable},
            {.name = "RUTAS",
             .switchName = "RutasAgentesSN",
             .counter = "RutasAgentes",
             .table = "RUTAS",
             .emptying = "DELETE FROM RUTAS",
             .source = kRutasServidor,
             .changes = {.tables = {"RUTAS"}},
             .mergeTable = rutasTable},
            // The SQLite load also reads ALMACEN_REPARTO_CAMION.
            {.name = "ALMACENES",
             .switchName = "AlmacenesSN",
             .counter = "Almacenes",
             .table = "ALMACENES",
             .emptying = "DELETE FROM ALMACENES",
             .source = kAlmacenesServidor,
             .changes = {.tables = {"ALMACENES"}},
             .mergeTable = almacenesTable},
            {.name = "TARIFAS",
             .switchName = "TarifasSN",
             .counter = "Tarifas",
             .table = "TARIFAS",
             .emptying = "DELETE FROM TARIFAS",
             .source = kTarifasServidor,
             .changes = {.tables = {"TARIFAS"}},
             .mergeTable = tarifasTable},
        };
        // The document series are the sales module's, loaded with the masters.
        c.push_back(SalesLoader::catalogue().front());
        return c;
    }();
    return c;
}

// The name must be in the catalogue: findDataSet's result is dereferenced without a check.
const ChangeTest& MasterDataLoader::changesOf(const std::string& name) {
    return findDataSet(catalogue(), name)->changes;
}

// Passes the result through unchanged after the context has recorded it with its source read.
MergeResult MasterDataLoader::kept(const SourceRead& source, MergeResult r) {
    ctx_.keepRead(source, r);
    return r;
}

MasterDataLoader::MasterDataLoader(LoaderContext& ctx, const MastersPolicy& policy, SalesLoader& ventas)
    : ctx_(ctx), policy_(policy), ventas_(ventas) {}

std::string MasterDataLoader::ObtenerIPLocal() {
    return platform::localIpv4Address();
}

// Chooses the query whose column list matches almacenesTable for this engine.
const char* MasterDataLoader::almacenesServidor() const {
    return policy_.warehouseTruckColumn ? kAlmacenesServidorCamion : kAlmacenesServidor;
}

LoadResults MasterDataLoader::Cargar_Datos_Maestros(const std::string& RutaBDAgente, Selection on,
                                                    ports::ProgressOutput& progreso) {
    ctx_.abrirBDs(policy_.engine, RutaBDAgente);
    // Read once, so a full update decided at the start governs emptying, selection, the flag
    // change and the CONFIGURACION write.
    const bool todo = ctx_.state.ActualizarTodoSN;
    LoadResults results;
    // Each step skips an unselected data set, runs its load, shows its counter and records the
    // result under the data set's name. TARIFAS is left out here because CargarTARIFAS shows its
    // own counter, and SERIESDOCUMENTOS because the sales loader handles its own.
    auto step = [&](const char* name, auto&& load) {
        if (!on.has(name)) return;
        const DataSet& d = *findDataSet(catalogue(), name);
        MergeResult r = load();
        if (!d.counter.empty() && d.name != "TARIFAS" && d.name != "SERIESDOCUMENTOS")
            ctx_.mostrarRegAct(d.counter, r.written);
        results.push_back({d.name, r});
    };
    try {
        // Everything is emptied in catalogue order, and setAll then selects every data set so each
        // emptied table is loaded again.
        if (todo) {
            std::vector<std::string> vaciado;
            for (const auto& d : catalogue()) vaciado.push_back(d.emptying);
            ctx_.vaciar(vaciado);
            if (policy_.fullUpdateMarksChanges) ctx_.state.MarcarCambiosSN = true;
            on.setAll(true);
        }
        // The same order as the catalogue. The SQLite agents step takes its remembered values from
        // the context's current agent, not from the merged rows.
        step("EMPRESAS", [&] { return cargarEmpresas(progreso); });
        step("AGENTESVENTA", [&] { return cargarAgentes(progreso); });
        step("RUTAS", [&] { return cargarRutas(progreso); });
        step("ALMACENES", [&] { return cargarAlmacenes(progreso); });
        step("TARIFAS", [&] { return CargarTARIFAS(); });
        step("SERIESDOCUMENTOS", [&] { return ventas_.CargarSERIESDOCUMENTOS(); });
        // Only a full update under the SQLite policy writes CONFIGURACION, and by then every step
        // has run, so valores_ holds whatever the merges remembered.
        if (todo && policy_.remembersConfiguracion) GrabarCONFIGURACION();
        // A failed commit saved nothing: the caller hears of it.
        ctx_.exchange.begin();
        ctx_.exchange.commit();
    } catch (...) {
        // Nothing half-loaded stays behind (and no open transaction blocks the tablet).
        ctx_.exchange.discard();
        throw;
    }
    return results;
}

// Under the SQLite policy a failure reading the ERP companies is shown and an empty result is
// returned, so the other steps still run. Under Firebird the exception reaches
// Cargar_Datos_Maestros, which discards and rethrows.
MergeResult MasterDataLoader::cargarEmpresas(ports::ProgressOutput& progreso) {
    SourceRead source;
    try {
        source = ctx_.readSource("EMPRESAS", kEmpresasServidor, changesOf("EMPRESAS"));
    } catch (const std::exception& e) {
        if (!policy_.showsCompaniesSourceFailure) throw;
        ctx_.ports.dialogs.showMessage(e.what());
        return {};
    }
    // The transaction is begun before the merger is built, because the merger is given
    // ctx_.exchange.tx().
    ctx_.exchange.begin();
    MergeTable t = empresasTable(policy_.engine);
    if (policy_.remembersConfiguracion) {
        // Only the row whose id equals the last chosen company is remembered, and a null id is
        // skipped. The base currency fills the currency group and the divisa group too: for
        // instance, a row {7, "01", "Central", 3, "EUR", "Euro"} with UltimaEmpresa 7 gives
        // MonedaEmpresa_ID 3 and Divisa_ID 3.
        const long long ultima = ctx_.conexion.UltimaEmpresa;
        t.afterInsert = [this, ultima](const Row& r, std::size_t) {
            if (r[0].isNull() || r[0].asInt() != ultima) return;
            // The company's base currency is the tablet's currency too.
            valores_.empresa = ValoresConfiguracion::Empresa{r[0], r[1], r[2], r[3], r[4], r[5], r[3], r[4], r[5]};
        };
    }
    TableMerger merger(ctx_.exchange.tx(), policy_.exchange(), std::move(t), ctx_.state, ctx_.ports.log, &progreso);
    return kept(source, source.mergeInto(merger));
}

MergeResult MasterDataLoader::cargarAgentes(ports::ProgressOutput& progreso) {
    const long long empresa = ctx_.datos.sesion.IdEmpresaSesion;
    // The company id is part of the read's name, so each company's read is kept apart. The same id
    // is bound to the source query and, at mergeInto, to the target filter.
    auto source = ctx_.readSource("AGENTESVENTA " + std::to_string(empresa), kAgentesServidor,
                                  changesOf("AGENTESVENTA"), {empresa});
    ctx_.exchange.begin();
    TableMerger merger(ctx_.exchange.tx(), policy_.exchange(), agentesTable(policy_.engine), ctx_.state, ctx_.ports.log,
                       &progreso);
    MergeResult r = kept(source, source.mergeInto(merger, {empresa}));
    // The agent comes from the context's positioned record, so it is remembered even when no agent
    // row was written.
    if (policy_.remembersConfiguracion) {
        const auto& a = ctx_.agenteActual();
        valores_.agente = ValoresConfiguracion::Agente{a.IdAgenteVenta, a.Codigo, a.Nombre};
    }
    return r;
}

MergeResult MasterDataLoader::cargarRutas(ports::ProgressOutput& progreso) {
    const auto& agente = ctx_.agenteActual();
    // Only slots with a pre-sale route above 0 count towards the bar's maximum, matching the slots
    // the loop below reads.
    int total = 0;
    for (const auto& slot : agente.rutas)
        if (slot.IdRutaPreventa > 0) ++total;
    progreso.setMaximum(total);
    progreso.setPosition(0);
    ctx_.exchange.begin();
    TableMerger merger(ctx_.exchange.tx(), policy_.exchange(), rutasTable(policy_.engine), ctx_.state, ctx_.ports.log,
                       &progreso);
    MergeResult sum;
    int position = 0;
    // Only the pre-sale routes of the seven slots; the delivery routes are not loaded here.
    for (const auto& slot : agente.rutas) {
        if (slot.IdRutaPreventa <= 0) continue;
        auto source = ctx_.readSource("RUTAS " + std::to_string(slot.IdRutaPreventa), kRutasServidor,
                                      changesOf("RUTAS"), {slot.IdRutaPreventa});
        // A route id shared by two slots is read and merged twice; each merge adds its figures to
        // the sum.
        sum += kept(source, source.mergeInto(merger, {slot.IdRutaPreventa}));
        progreso.setPosition(++position);
        progreso.pump();
    }
    return sum;
}

MergeResult MasterDataLoader::cargarAlmacenes(ports::ProgressOutput& progreso) {
    auto source = ctx_.readSource("ALMACENES", almacenesServidor(), changesOf("ALMACENES"));
    ctx_.exchange.begin();
    MergeTable t = almacenesTable(policy_.engine);
    if (policy_.remembersConfiguracion) {
        // Only the call with index 0 is remembered, so later warehouse rows never replace it.
        t.afterInsert = [this](const Row& r, std::size_t index) {
            if (index == 0) valores_.almacen = ValoresConfiguracion::Almacen{r[0], r[1], r[2]};
        };
    }
    TableMerger merger(ctx_.exchange.tx(), policy_.exchange(), std::move(t), ctx_.state, ctx_.ports.log, &progreso);
    return kept(source, source.mergeInto(merger));
}

// Public, so the tariffs can be loaded alone: no progress output is given to the merger, and the
// counter is shown here.
MergeResult MasterDataLoader::CargarTARIFAS() {
    auto source = ctx_.readSource("TARIFAS", kTarifasServidor, changesOf("TARIFAS"));
    ctx_.exchange.begin();
    TableMerger merger(ctx_.exchange.tx(), policy_.exchange(), tarifasTable(policy_.engine), ctx_.state, ctx_.ports.log,
                       nullptr);
    MergeResult r = kept(source, source.mergeInto(merger));
    ctx_.mostrarRegAct("Tarifas", r.written);
    return r;
}

// Every failure is logged under one line and swallowed, so Cargar_Datos_Maestros still commits the
// other data sets. With only the agent remembered there are 5 + 3 = 8 columns: an INSERT gets 8
// question marks, while an UPDATE gets 8 "column = ?" pairs plus the rowid as a ninth value.
void MasterDataLoader::GrabarCONFIGURACION() {
    try {
        const auto& agente = ctx_.agenteActual();
        const std::string ip = hostAddress_();
        // A tablet cannot reach this computer at its own loopback address: say so.
        if (ip.rfind("127.", 0) == 0)
            ctx_.ports.log.add("CONFIGURACION",
                               "no hay ninguna interfaz de red activa: la tableta recibe la dirección " + ip);
        std::vector<std::pair<const char*, Value>> set = {
            // The tablet signs in to this server's Firebird service with what was typed here.
            {"USUARIO", ctx_.conexion.UltimoUsuario},
            {"CLAVE", ctx_.conexion.UltimaClave},
            {"SERVIDOR_IP", ip},
            {"SERVIDOR_PUERTO", "3050"},
            {"SERVIDOR_RUTA_BD", agente.RutaBD},
        };
        // Each group is appended only when its optional was filled during this load; otherwise
        // those columns keep their stored values on update.
        if (const auto& e = valores_.empresa) {
            set.insert(set.end(), {{"EMPRESA_ID", e->Empresa_ID},
                                   {"EMPRESA_CODIGO", e->Codigo_Empresa},
                                   {"EMPRESA_NOMBRE", e->Nombre_Empresa},
                                   {"MONEDAEMPRESA_ID", e->MonedaEmpresa_ID},
                                   {"MONEDAEMPRESA_CODIGO", e->Codigo_MonedaEmpresa},
                                   {"MONEDAEMPRESA_NOMBRE", e->Nombre_MonedaEmpresa},
                                   {"DIVISA_ID", e->Divisa_ID},
                                   {"DIVISA_CODIGO", e->Codigo_Divisa},
                                   {"DIVISA_NOMBRE", e->Nombre_Divisa}});
        }
        if (const auto& a = valores_.agente) {
            set.insert(set.end(), {{"AGENTE_ID", a->Agente_ID},
                                   {"AGENTE_CODIGO", a->Codigo_Agente},
                                   {"AGENTE_NOMBRE", a->Nombre_Agente}});
        }
        if (const auto& w = valores_.almacen) {
            set.insert(set.end(), {{"ALMACEN_ID", w->Almacen_ID},
                                   {"ALMACEN_CODIGO", w->Codigo_Almacen},
                                   {"ALMACEN_NOMBRE", w->Nombre_Almacen}});
        }
        ctx_.exchange.begin();
        db::Transaction& tx = ctx_.exchange.tx();
        std::vector<Value> values;
        // Values are gathered in the same order as the columns before the statement is chosen, so
        // both statement forms bind them in order.
        for (const auto& [column, value] : set) values.push_back(value);
        // Only the first row by rowid is updated; any later rows stay as they are.
        Value fila = tx.scalar("SELECT rowid FROM CONFIGURACION ORDER BY rowid LIMIT 1");
        std::string sql;
        if (fila.isNull()) {
            std::string marks;
            for (const auto& [column, value] : set) {
                sql += (sql.empty() ? "" : ", ") + std::string(column);
                marks += marks.empty() ? "?" : ", ?";
            }
            sql = "INSERT INTO CONFIGURACION (" + sql + ") VALUES (" + marks + ")";
        } else {
            for (const auto& [column, value] : set) sql += (sql.empty() ? "" : ", ") + std::string(column) + " = ?";
            sql = "UPDATE CONFIGURACION SET " + sql + " WHERE rowid = ?";
            values.push_back(fila);
        }
        tx.execute(sql, values);
    } catch (const std::exception& e) {
        RowErrorLine::timed("   Error cdsConfiguracion.Active := True ").write(ctx_.ports.log, e.what());
    }
}

}  // namespace v5::loaders
