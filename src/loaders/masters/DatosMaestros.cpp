#include "loaders/masters/DatosMaestros.h"

#include "loaders/TableMerge.h"
#include "platform/HostAddress.h"

namespace v5::loaders {

using db::Row;
using db::Value;

namespace {

constexpr const char* kEmpresasServidor =
    "SELECT EMPRESAS.IDEMPRESAS, EMPRESAS.CODIGO, EMPRESAS.NOMBRE, EMPRESAS.MONEDABASE AS MONEDAEMPRESA_ID, "
    "MONEDAS.CODIGO AS MONEDAEMPRESA_CODIGO, MONEDAS.NOMBRE AS MONEDAEMPRESA_NOMBRE "
    "FROM EMPRESAS INNER JOIN MONEDAS ON EMPRESAS.MONEDABASE = MONEDAS.IDMONEDAS";
constexpr const char* kAgentesServidor =
    "SELECT IDAGENTESVENTA, CODIGO, NOMBRE, TIPOAGENTE, FOTO, EMPRESA FROM AGENTESVENTA "
    "WHERE TIPOAGENTE = 'Preventa' AND EMPRESA = ?";
constexpr const char* kRutasServidor = "SELECT IDRUTAS, CODIGO, NOMBRE, TIPORUTA FROM RUTAS WHERE IDRUTAS = ?";
constexpr const char* kAlmacenesServidor =
    "SELECT IDALMACENES, CODIGO, NOMBRE FROM ALMACENES WHERE ALMACEN_REPARTO_CAMION = 0";
constexpr const char* kAlmacenesServidorCamion =
    "SELECT IDALMACENES, CODIGO, NOMBRE, ALMACEN_REPARTO_CAMION FROM ALMACENES WHERE ALMACEN_REPARTO_CAMION = 0";
constexpr const char* kTarifasServidor = "SELECT IDTARIFAS, CODIGO, NOMBRE FROM TARIFAS";

const std::vector<const char*> kVaciado = {
    "DELETE FROM EMPRESAS",  "DELETE FROM AGENTESVENTA", "DELETE FROM RUTAS",
    "DELETE FROM ALMACENES", "DELETE FROM TARIFAS",      "DELETE FROM SERIESDOCUMENTOS",
};

// The master tables are found by their code and copied whole.
MergeTable porCodigo(std::string table, std::vector<std::string> columns, const std::string& nombre) {
    MergeTable t;
    t.table = std::move(table);
    t.columns = std::move(columns);
    t.key = {1};
    t.keyTest = codeNotEmpty(1);
    t.rowError = RowErrorLine::titled("Error Cargando " + nombre + ": ");
    t.progressText = registroText("Cargando " + nombre + ":  ->  Registro  Nº: ");
    return t;
}

}  // namespace

const MastersPolicy& MastersPolicy::firebird() {
    static const MastersPolicy p{
        db::Engine::Firebird, false, false, false, true, "TIPOAGENTE = 'Preventa' AND EMPRESA = ?"};
    return p;
}

const MastersPolicy& MastersPolicy::sqlite() {
    static const MastersPolicy p{
        db::Engine::Sqlite, true, true, true, false, "RTRIM(TIPOAGENTE) = 'Preventa' AND EMPRESA = ?"};
    return p;
}

MasterDataLoader::MasterDataLoader(LoaderContext& ctx, const MastersPolicy& policy, SalesLoader& ventas)
    : ctx_(ctx), policy_(policy), ventas_(ventas) {}

std::string MasterDataLoader::ObtenerIPLocal() {
    return platform::localIpv4Address();
}

std::vector<Row> MasterDataLoader::AbrirEmpresas_SERVIDOR() {
    return ctx_.leerServidor(kEmpresasServidor);
}

std::vector<Row> MasterDataLoader::AbrirAgentes_SERVIDOR(long long IdEmpresa) {
    return ctx_.leerServidor(kAgentesServidor, {IdEmpresa});
}

std::vector<Row> MasterDataLoader::AbrirAlmacenes_SERVIDOR() {
    return ctx_.leerServidor(policy_.warehouseTruckColumn ? kAlmacenesServidorCamion : kAlmacenesServidor);
}

void MasterDataLoader::Cargar_Datos_Maestros(const std::string& RutaBDAgente, bool EmpresasSN, bool AgentesSN,
                                             bool RutasAgentesSN, bool AlmacenesSN, bool TarifasSN, bool SeriesSN,
                                             ports::ProgressOutput& progreso) {
    ctx_.abrirBDs(policy_.engine, RutaBDAgente);
    const bool todo = ctx_.state.ActualizarTodoSN;
    try {
        if (todo) {
            ctx_.vaciar(kVaciado);
            if (policy_.fullUpdateMarksChanges) ctx_.state.MarcarCambiosSN = true;
            EmpresasSN = AgentesSN = RutasAgentesSN = AlmacenesSN = TarifasSN = SeriesSN = true;
        }
        if (EmpresasSN) ctx_.mostrarRegAct("Empresas", cargarEmpresas(progreso));
        if (AgentesSN) ctx_.mostrarRegAct("Agentes", cargarAgentes(progreso));
        if (RutasAgentesSN) ctx_.mostrarRegAct("RutasAgentes", cargarRutas(progreso));
        if (AlmacenesSN) ctx_.mostrarRegAct("Almacenes", cargarAlmacenes(progreso));
        if (TarifasSN) CargarTARIFAS();
        if (SeriesSN) ventas_.CargarSERIESDOCUMENTOS();
        if (todo && policy_.remembersConfiguracion) GrabarCONFIGURACION();
    } catch (...) {
        // Nothing half-loaded stays behind (and no open transaction blocks the tablet).
        ctx_.exchange.discard();
        throw;
    }
    try {
        ctx_.exchange.begin();
        ctx_.exchange.commit();
    } catch (const std::exception&) {
        // A failed final commit is ignored.
    }
}

std::size_t MasterDataLoader::cargarEmpresas(ports::ProgressOutput& progreso) {
    std::vector<Row> source;
    try {
        source = AbrirEmpresas_SERVIDOR();
    } catch (const std::exception& e) {
        if (!policy_.showsCompaniesSourceFailure) throw;
        ctx_.ports.dialogs.showMessage(e.what());
        return 0;
    }
    ctx_.exchange.begin();
    MergeTable t = porCodigo(
        "EMPRESAS",
        {"IDEMPRESAS", "CODIGO", "NOMBRE", "MONEDAEMPRESA_ID", "MONEDAEMPRESA_CODIGO", "MONEDAEMPRESA_NOMBRE"},
        "EMPRESAS");
    if (policy_.remembersConfiguracion) {
        const long long ultima = ctx_.conexion.UltimaEmpresa;
        t.afterInsert = [this, ultima](const Row& r, std::size_t) {
            if (r[0].isNull() || r[0].asInt() != ultima) return;
            // The company's base currency is the tablet's currency too.
            valores_.empresa = ValoresConfiguracion::Empresa{r[0], r[1], r[2], r[3], r[4], r[5], r[3], r[4], r[5]};
        };
    }
    TableMerger merger(ctx_.exchange.tx(), policy_.exchange(), std::move(t), ctx_.state, ctx_.ports.log, &progreso);
    return merger.merge(source).written;
}

std::size_t MasterDataLoader::cargarAgentes(ports::ProgressOutput& progreso) {
    const long long empresa = ctx_.datos.sesion.IdEmpresaSesion;
    auto source = AbrirAgentes_SERVIDOR(empresa);
    ctx_.exchange.begin();
    MergeTable t =
        porCodigo("AGENTESVENTA", {"IDAGENTESVENTA", "CODIGO", "NOMBRE", "TIPOAGENTE", "FOTO", "EMPRESA"}, "AGENTES");
    // The target has the source's filter, so other companies' rows stay as they are.
    t.targetFilter = policy_.agentsTargetFilter;
    TableMerger merger(ctx_.exchange.tx(), policy_.exchange(), std::move(t), ctx_.state, ctx_.ports.log, &progreso);
    std::size_t written = merger.merge(source, {empresa}).written;
    if (policy_.remembersConfiguracion) {
        const auto& a = ctx_.agenteActual();
        valores_.agente = ValoresConfiguracion::Agente{a.IdAgenteVenta, a.Codigo, a.Nombre};
    }
    return written;
}

std::size_t MasterDataLoader::cargarRutas(ports::ProgressOutput& progreso) {
    const auto& agente = ctx_.agenteActual();
    int total = 0;
    for (const auto& slot : agente.rutas)
        if (slot.IdRutaPreventa > 0) ++total;
    progreso.setMaximum(total);
    progreso.setPosition(0);
    ctx_.exchange.begin();
    MergeTable t = porCodigo("RUTAS", {"IDRUTAS", "CODIGO", "NOMBRE", "TIPORUTA"}, "RUTAS");
    t.targetFilter = "IDRUTAS = ?";
    t.drivesBar = false;  // one step of the bar per route
    TableMerger merger(ctx_.exchange.tx(), policy_.exchange(), std::move(t), ctx_.state, ctx_.ports.log, &progreso);
    std::size_t written = 0;
    int position = 0;
    // Only the pre-sale routes of the seven slots; the delivery routes are not loaded here.
    for (const auto& slot : agente.rutas) {
        if (slot.IdRutaPreventa <= 0) continue;
        written +=
            merger.merge(ctx_.leerServidor(kRutasServidor, {slot.IdRutaPreventa}), {slot.IdRutaPreventa}).written;
        progreso.setPosition(++position);
        progreso.pump();
    }
    return written;
}

std::size_t MasterDataLoader::cargarAlmacenes(ports::ProgressOutput& progreso) {
    auto source = AbrirAlmacenes_SERVIDOR();
    ctx_.exchange.begin();
    std::vector<std::string> columns = {"IDALMACENES", "CODIGO", "NOMBRE"};
    if (policy_.warehouseTruckColumn) columns.push_back("ALMACEN_REPARTO_CAMION");
    MergeTable t = porCodigo("ALMACENES", std::move(columns), "ALMACENES");
    t.targetFilter = "ALMACEN_REPARTO_CAMION = 0";
    if (policy_.remembersConfiguracion) {
        t.afterInsert = [this](const Row& r, std::size_t index) {
            if (index == 0) valores_.almacen = ValoresConfiguracion::Almacen{r[0], r[1], r[2]};
        };
    }
    TableMerger merger(ctx_.exchange.tx(), policy_.exchange(), std::move(t), ctx_.state, ctx_.ports.log, &progreso);
    return merger.merge(source).written;
}

void MasterDataLoader::CargarTARIFAS() {
    MergeTable t;
    t.table = "TARIFAS";
    t.columns = {"IDTARIFAS", "CODIGO", "NOMBRE"};
    t.key = {1};
    t.keyTest = idAboveZero(0);
    t.copy = CopyMode::Differing;
    t.rowError = RowErrorLine::timed("   Error dsTarifas.DataSet.Post ");
    t.targetOpenError = RowErrorLine::timed("   Error cdsTarifas.Active := True ");
    auto source = ctx_.leerServidor(kTarifasServidor);
    ctx_.exchange.begin();
    TableMerger merger(ctx_.exchange.tx(), policy_.exchange(), std::move(t), ctx_.state, ctx_.ports.log, nullptr);
    ctx_.mostrarRegAct("Tarifas", merger.merge(source).written);
}

void MasterDataLoader::GrabarCONFIGURACION() {
    try {
        const auto& agente = ctx_.agenteActual();
        std::vector<std::pair<const char*, Value>> set = {
            // The tablet signs in to this server's Firebird service with what was typed here.
            {"USUARIO", ctx_.conexion.UltimoUsuario}, {"CLAVE", ctx_.conexion.UltimaClave},
            {"SERVIDOR_IP", ObtenerIPLocal()},        {"SERVIDOR_PUERTO", "3050"},
            {"SERVIDOR_RUTA_BD", agente.RutaBD},
        };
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
        for (const auto& [column, value] : set) values.push_back(value);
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
