/*
 * Describes the client load's ERP queries and exchange merges: the client row itself and six
 * satellite tables (competition survey, contacts, shipping addresses, notes, routes and
 * consumptions). Client columns come from kErpClientColumns, expanded so each reference also
 * brings its code and name. The same list drives both the SELECT text and the MergeTable's column
 * positions. Each SatelliteSource gives a per-client query with one bound id and a per-route form
 * built on the route's client subquery, and satelliteMerge builds the matching MergeTable.
 * ClientsPolicy holds the per-engine differences, and the text helpers build the progress and
 * error labels.
 */
#include "loaders/clients/ClientTables.h"

#include <stdexcept>

#include "loaders/clients/ErpClientColumns.h"
#include "util/Text.h"

namespace v5::loaders {

using db::Row;
using db::Value;

namespace {

// One exchange column and the ERP expression it is read from.
struct Column {
    // The exchange column, also the query's alias.
    std::string name;
    // The ERP expression selected for it.
    std::string erp;
};

// The client load's columns in the ERP query's order (the merge matches them by position):
// the ERP expression and the exchange column it is read as. A reference brings the code and
// name of the row it names after its id.
const std::vector<Column>& loadedColumns() {
    // Built once. It skips columns not loaded and takes a column's own select expression, else
    // "CLIENTES." plus its ERP name. A column with names X and ERP name Y adds Y_CODIGO read from
    // X.CODIGO and Y_NOMBRE from X.NOMBRE, right after itself.
    static const std::vector<Column> c = [] {
        std::vector<Column> out;
        for (const auto& col : kErpClientColumns) {
            if (!col.loaded) continue;
            out.push_back({col.exchangeName(), col.select ? col.select : std::string("CLIENTES.") + col.erp});
            if (col.names) {
                for (const char* field : {"CODIGO", "NOMBRE"})
                    out.push_back({std::string(col.erp) + "_" + field, std::string(col.names) + "." + field});
            }
        }
        return out;
    }();
    return c;
}

// The exchange names of loadedColumns, in the same order, built once.
const std::vector<std::string>& clientesColumns() {
    static const std::vector<std::string> c = [] {
        std::vector<std::string> out;
        for (const auto& col : loadedColumns()) out.push_back(col.name);
        return out;
    }();
    return c;
}

// The client list's tables and the conditions of every route.
constexpr const char* kClientesFrom =
    " FROM CLIENTES"
    " INNER JOIN TARIFAS ON CLIENTES.TARIFA = TARIFAS.IDTARIFAS"
    " INNER JOIN FORMASPAGO ON CLIENTES.FORMAPAGO = FORMASPAGO.IDFORMASPAGO"
    " INNER JOIN CARTERAS ON CLIENTES.CARTERA = CARTERAS.IDCARTERAS"
    " INNER JOIN GRUPOSEMPRESAS ON CLIENTES.GRUPOEMPRESAS = GRUPOSEMPRESAS.IDGRUPOSEMPRESAS"
    " INNER JOIN REGIMENESIVA ON CLIENTES.REGIMENIVA = REGIMENESIVA.IDREGIMENESIVA"
    " INNER JOIN MONEDAS ON CLIENTES.MONEDA = MONEDAS.IDMONEDAS"
    " LEFT OUTER JOIN TIPOSCLIENTES ON CLIENTES.TIPOCLIENTE = TIPOSCLIENTES.IDTIPOSCLIENTES"
    " LEFT OUTER JOIN GRUPOSCLIENTES ON CLIENTES.GRUPOCLIENTES = GRUPOSCLIENTES.IDGRUPOSCLIENTES"
    " LEFT OUTER JOIN AGENTESVENTA ON CLIENTES.AGENTEVENTA = AGENTESVENTA.IDAGENTESVENTA"
    " LEFT OUTER JOIN CLIENTESRUTAS ON CLIENTESRUTAS.CLIENTE = CLIENTES.IDCLIENTES"
    " LEFT OUTER JOIN RUTAS ON CLIENTESRUTAS.RUTA = RUTAS.IDRUTAS"
    " LEFT OUTER JOIN ZONAS ON CLIENTES.ZONA = ZONAS.IDZONAS"
    " WHERE CLIENTES.BLOQUEADO_SN = 0";

// A column read under its own name is written without an alias.
std::string clientesSelect() {
    // An expression already ending in ".name" is written bare, so "CLIENTES.NOMBRE" for NOMBRE
    // needs no alias. Any other expression gets " AS name".
    std::string sql = "SELECT ";
    for (const auto& [name, erp] : loadedColumns())
        sql += erp + (erp.ends_with("." + name) ? "" : " AS " + name) + ", ";
    // Removes the final ", " left by the loop.
    sql.resize(sql.size() - 2);
    // The day columns come after every loaded column and have no entry in clientesColumns().
    for (const char* dia : kDiasSemana) sql += std::string(", CLIENTESRUTAS.") + dia;
    return sql + kClientesFrom;
}

// A new client row starts with these values; a null from the ERP leaves them, where the
// exchange column would refuse the null (or take its own default instead).
const std::vector<std::pair<const char*, int>>& valoresNuevoCliente() {
    // Pairs of exchange column and starting value; each column must exist in clientesTable's
    // columns, or position throws when the table is built.
    static const std::vector<std::pair<const char*, int>> v = {
        {"TARIFA_ID", 1},     {"FORMAPAGO_ID", 1}, {"CARTERA_ID", 1},           {"GRUPOEMPRESAS_ID", 1},
        {"REGIMENIVA_ID", 1}, {"MONEDA_ID", 2},    {"PRECIOSIVAINCLUIDOSN", 1}, {"NIF_EXTRANJERO", 0},
    };
    return v;
}

// A linear search by exact name that throws logic_error for an unknown column, so a renamed column
// fails when the table is built rather than writing into the wrong position.
std::size_t position(const std::vector<std::string>& columns, const std::string& name) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == name) return i;
    throw std::logic_error("no column " + name);
}

// The exchange value stays: the column is written only into a new row.
ColumnRule keepExisting() {
    // A null exchange value takes the source, as in a new row; otherwise the exchange value is
    // kept. Its counts lambda always returns false, so the column never makes a row differ.
    return {.value = [](const Value& target, const Value& source) { return target.isNull() ? source : target; },
            .counts = [](const Value&, const Value&, bool) { return false; }};
}

// Sets no value rule and only stops a difference in the column from counting toward a write.
ColumnRule neverCounts() {
    return {.value = nullptr, .counts = [](const Value&, const Value&, bool) { return false; }};
}

// Every listed column must be non-null and above zero; with {0, 3}, a row whose column 3 is null
// or 0 is rejected.
KeyTest idsAboveZero(std::vector<std::size_t> columns) {
    return [columns = std::move(columns)](const Row& r) {
        for (auto c : columns)
            if (r[c].isNull() || r[c].asInt() <= 0) return false;
        return true;
    };
}

// Columns of the ERP table under the same names.
std::vector<Column> same(const std::string& table, std::initializer_list<const char*> names) {
    // Each name becomes a column read as "table.name", for example "CLIENTESRUTAS.LUNES" for
    // LUNES.
    std::vector<Column> out;
    for (const char* n : names) out.push_back({n, table + "." + n});
    return out;
}

// Takes the left vector by value and appends the right one, so chains of + build one column list.
std::vector<Column> operator+(std::vector<Column> a, const std::vector<Column>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A satellite's ERP query: its columns in merge order, its FROM, and its WHERE around the
// client's condition, which names one client or the clients of a route.
struct SatelliteSource {
    std::vector<Column> columns;
    std::string from;    // FROM and joins
    std::string before;  // conditions before the client's ("" or ending in " AND ")
    std::string client;  // the client's id column of the condition
    std::string after;   // what follows the client's condition
    ChangeTest changes;  // the aliases whose rows make a row changed

    // Every column is aliased. The text ends with the WHERE's leading conditions and the client's
    // id column, which sql and routeSql then complete.
    std::string select() const {
        std::string s = "SELECT ";
        for (std::size_t i = 0; i < columns.size(); ++i)
            s += (i ? ", " : "") + columns[i].erp + " AS " + columns[i].name;
        return s + " " + from + " WHERE " + before + client;
    }
    // Binds one client id. For the routes source its tail binds a second parameter, the route.
    std::string sql() const { return select() + " = ?" + after; }
    // The client's id must be in the route's client subquery, which binds the route id. The routes
    // source binds the route a second time in its tail.
    std::string routeSql(int Dia) const { return select() + " IN (" + clientesRutaSql(Dia) + ")" + after; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : columns) out.push_back(c.name);
        return out;
    }
};

// Client id, code and name first, then the survey columns under the ERP's own names; the client id
// at position 0 is the merge key.
const SatelliteSource& competenciaSource() {
    static const SatelliteSource s{
        std::vector<Column>{{"CLIENTE_ID", "CLIENTES_COMPETENCIA.CLIENTE"},
                            {"CLIENTE_CODIGO", "CLIENTES.CODIGO"},
                            {"CLIENTE_NOMBRE", "CLIENTES.NOMBRE"}} +
            same("CLIENTES_COMPETENCIA", {"LOCAL_TIPO",
                                          "LOCAL_CATEGORIA",
                                          "LOCAL_TERRAZA",
                                          "LOCAL_CADENA_SN",
                                          "CERV_MARCA_BARRIL",
                                          "CERV_CONSUMO_BARRIL",
                                          "CERV_MARCA_BARRIL_SIN",
                                          "CERV_CONSUMO_BARRIL_SIN",
                                          "CERV_MARCA_CAJA",
                                          "CERV_CONSUMO_CAJA",
                                          "CERV_MARCA_CAJA_SIN",
                                          "CERV_CONSUMO_CAJA_SIN",
                                          "AGUA_MARCA_RET_100CL",
                                          "AGUA_CONSUMO_RET_100CL",
                                          "AGUA_MARCA_RET_50CL",
                                          "AGUA_CONSUMO_RET_50CL",
                                          "AGUA_MARCA_PET_150CL",
                                          "AGUA_CONSUMO_PET_150CL",
                                          "AGUA_MARCA_PET_50CL",
                                          "AGUA_CONSUMO_PET_50CL",
                                          "VINO_CONSUMO_RUEDA_JOVEN",
                                          "VINO_CONSUMO_RIOJA_JOVEN",
                                          "VINO_CONSUMO_RIOJA_CRIANZA",
                                          "VINO_CONSUMO_RIOJA_RESERVA",
                                          "VINO_CONSUMO_MESA",
                                          "VINO_TIPO_MESA",
                                          "CAFE_MARCA",
                                          "CAFE_CONSUMO",
                                          "CAFE_CONTRATO_EXCLUSIVIDAD",
                                          "LECHE_MARCA_BOTELLA",
                                          "LECHE_CONSUMO_BOTELLA",
                                          "LECHE_MARCA_BRIK",
                                          "LECHE_CONSUMO_BRIK",
                                          "ZUMO_MARCA",
                                          "ZUMO_CONSUMO",
                                          "VERMUT_MARCA",
                                          "VERMUT_CONSUMO",
                                          "VINO_CONSUMO_RUEDA_VERDEJO"}),
        "FROM CLIENTES_COMPETENCIA INNER JOIN CLIENTES ON CLIENTES_COMPETENCIA.CLIENTE = CLIENTES.IDCLIENTES",
        "",
        "CLIENTES_COMPETENCIA.CLIENTE",
        "",
        {.tables = {"CLIENTES_COMPETENCIA", "CLIENTES"}}};
    return s;
}

// Contact photos are not sent.
const SatelliteSource& contactosSource() {
    // FOTO is selected as a typed null, so the column exists in the merge but never carries a
    // photo.
    static const SatelliteSource s{
        std::vector<Column>{{"IDCLIENTES_CONTACTOS", "PERSONASCONTACTO.IDPERSONASCONTACTO"},
                            {"CLIENTE_ID", "CLIENTES.IDCLIENTES"},
                            {"CLIENTE_CODIGO", "CLIENTES.CODIGO"},
                            {"CLIENTE_NOMBRE", "CLIENTES.NOMBRE"}} +
            same("PERSONASCONTACTO",
                 {"NOMBRE", "CARGO", "EXTENSION", "EMAIL1", "TELEFONOMOVIL", "FAX", "OBSERVACIONES", "PRINCIPAL"}) +
            std::vector<Column>{{"FOTO", "CAST(NULL AS BLOB)"}},
        "FROM PERSONASCONTACTO INNER JOIN CLIENTES ON PERSONASCONTACTO.CLIENTE = CLIENTES.IDCLIENTES",
        "",
        "CLIENTES.IDCLIENTES",
        "",
        {.tables = {"PERSONASCONTACTO", "CLIENTES"}}};
    return s;
}

// Positions 0 and 1, address id and client id, form the merge key in satelliteMerge.
const SatelliteSource& direccionesSource() {
    static const SatelliteSource s{
        std::vector<Column>{{"IDDIRECCIONESENVIO", "DIRECCIONESENVIO.IDDIRECCIONESENVIO"},
                            {"CLIENTE_ID", "DIRECCIONESENVIO.CLIENTE"},
                            {"CLIENTE_CODIGO", "CLIENTES.CODIGO"},
                            {"CLIENTE_NOMBRE", "CLIENTES.NOMBRE"}} +
            same("DIRECCIONESENVIO",
                 {"NOMBRE", "DIRECCION", "LOCALIDAD", "CODIGOPOSTAL", "PROVINCIA", "PAIS", "TELEFONO1", "TELEFONO2",
                  "FAX", "EMAIL1", "EMAIL2", "PAGINAWEB", "OBSERVACIONES", "PRINCIPALSN"}),
        "FROM DIRECCIONESENVIO INNER JOIN CLIENTES ON DIRECCIONESENVIO.CLIENTE = CLIENTES.IDCLIENTES",
        "",
        "DIRECCIONESENVIO.CLIENTE",
        "",
        {.tables = {"DIRECCIONESENVIO", "CLIENTES"}}};
    return s;
}

// The notes attached to a client.
const SatelliteSource& notasSource() {
    // The join keeps only notes whose TIPO_ID is 'CL', so AGENDA_NOTAS.ID is read as a client id.
    static const SatelliteSource s{{{"IDCLIENTES_NOTAS", "AGENDA_NOTAS.IDNOTA"},
                                    {"CLIENTE_ID", "AGENDA_NOTAS.ID"},
                                    {"CLIENTE_CODIGO", "CLIENTES.CODIGO"},
                                    {"CLIENTE_NOMBRE", "CLIENTES.NOMBRE"},
                                    {"ESTADO", "AGENDA_NOTAS.ESTADO"},
                                    {"REFERENCIA", "AGENDA_NOTAS.REFERENCIANOTA"},
                                    {"TEXTO_TAREA", "AGENDA_NOTAS.TEXTO_TAREA"},
                                    {"FECHA_ALTA", "AGENDA_NOTAS.FECHAALTA"},
                                    {"FECHA_INICIO", "AGENDA_NOTAS.FECHAINICIO"},
                                    {"TIPO_NOTA", "AGENDA_NOTAS.TIPO_NOTA"}},
                                   "FROM AGENDA_NOTAS INNER JOIN CLIENTES ON AGENDA_NOTAS.ID = CLIENTES.IDCLIENTES AND "
                                   "AGENDA_NOTAS.TIPO_ID = 'CL'",
                                   "",
                                   "AGENDA_NOTAS.ID",
                                   "",
                                   {.tables = {"AGENDA_NOTAS", "CLIENTES"}}};
    return s;
}

// The leading condition drops blocked clients, and the tail binds the route and orders the rows by
// visit position. The outer joins keep route rows whose client or route row is missing.
const SatelliteSource& rutasSource() {
    static const SatelliteSource s{
        std::vector<Column>{{"CLIENTE_ID", "CLIENTESRUTAS.CLIENTE"},
                            {"CLIENTE_CODIGO", "CLIENTES.CODIGO"},
                            {"CLIENTE_NOMBRE", "CLIENTES.NOMBRE"},
                            {"RUTA_ID", "CLIENTESRUTAS.RUTA"},
                            {"RUTA_CODIGO", "RUTAS.CODIGO"},
                            {"RUTA_NOMBRE", "RUTAS.NOMBRE"}} +
            same("CLIENTESRUTAS",
                 {"POSICION", "LUNES", "MARTES", "MIERCOLES", "JUEVES", "VIERNES", "SABADO", "DOMINGO"}),
        "FROM CLIENTESRUTAS LEFT OUTER JOIN CLIENTES ON CLIENTESRUTAS.CLIENTE = CLIENTES.IDCLIENTES "
        "LEFT OUTER JOIN RUTAS ON CLIENTESRUTAS.RUTA = RUTAS.IDRUTAS",
        "CLIENTES.BLOQUEADO_SN = 0 AND ",
        "CLIENTESRUTAS.CLIENTE",
        " AND CLIENTESRUTAS.RUTA = ? ORDER BY CLIENTESRUTAS.POSICION",
        {.tables = {"CLIENTESRUTAS", "CLIENTES", "RUTAS"}}};
    return s;
}

// What the consumption rows hold, built from the procedure's rows.
const std::vector<std::string>& consumosColumns() {
    // The consumption table's columns; the key is column 0, CLIENTE_ID, and column 3, ARTICULO_ID.
    static const std::vector<std::string> c = {"CLIENTE_ID",      "CLIENTE_CODIGO",  "CLIENTE_NOMBRE", "ARTICULO_ID",
                                               "ARTICULO_CODIGO", "ARTICULO_NOMBRE", "CAJAS",          "CANTIDAD1",
                                               "CANTIDAD2",       "FECHA",           "PRECIO"};
    return c;
}

// A satellite is merged once per client by a key that holds the client. Its exchange table
// has no index to read one client's rows by, so it is read once and kept for the load.
MergeTable satellite(const char* table, std::vector<std::string> columns, std::vector<std::size_t> key, KeyTest keyTest,
                     const char* errorText) {
    // Rows are written only when they differ, and a satellite never moves the progress bar.
    MergeTable t;
    t.table = table;
    t.columns = std::move(columns);
    t.keepTarget = true;
    t.key = std::move(key);
    t.keyTest = std::move(keyTest);
    t.copy = CopyMode::Differing;
    t.rowError = RowErrorLine::timed(errorText);
    t.drivesBar = false;
    return t;
}

}  // namespace

// Contact email is EMAIL1 and satellites do not commit on their own; the client rule is the
// engine's Firebird difference rule.
const ClientsPolicy& ClientsPolicy::firebird() {
    static const ClientsPolicy p{
        .engine = db::Engine::Firebird,
        .fullUpdateMarksChanges = true,
        .clientLookupWithoutBlanks = true,
        .clientRule = DifferenceRule::firebird(),
        .contactEmailColumn = "EMAIL1",
        .satellitesCommit = false,
        .consumptionIdStartsAtZero = true,
    };
    return p;
}

const ClientsPolicy& ClientsPolicy::sqlite() {
    // The client row compares the text forms of its values without their blanks.
    static const ClientsPolicy p{
        .engine = db::Engine::Sqlite,
        .fullUpdateMarksChanges = false,
        .clientLookupWithoutBlanks = false,
        .clientRule = {.floats = DifferenceRule::Floats::Always,
                       .strings = DifferenceRule::Strings::IgnoringBlanks,
                       .others = DifferenceRule::Others::Always},
        .contactEmailColumn = "EMAIL",
        .satellitesCommit = true,
        .consumptionIdStartsAtZero = false,
    };
    return p;
}

const ClientsPolicy& ClientsPolicy::of(db::Engine engine) {
    // Every engine other than Firebird gets the SQLite policy.
    return engine == db::Engine::Firebird ? firebird() : sqlite();
}

namespace {

// Only the day's fixed column name enters the text; the route id is bound.
std::string rutaDia(int Dia) {
    // A Dia outside 1 to 7 adds no day condition. Dia 3 adds the condition that the third name of
    // kDiasSemana equals 1.
    std::string sql = " AND CLIENTESRUTAS.RUTA = ?";
    if (Dia >= 1 && Dia <= 7) sql += std::string(" AND CLIENTESRUTAS.") + kDiasSemana[Dia - 1] + " = 1";
    return sql;
}

}  // namespace

std::string clientesServidorSql(int Dia) {
    // The select list is built once; only the route and day condition vary between calls.
    static const std::string select = clientesSelect();
    return select + rutaDia(Dia) + " ORDER BY CLIENTESRUTAS.POSICION";
}

// The same tables and conditions as the client query, but only id and code, in route position
// order.
std::string clientesIdsSql(int Dia) {
    return std::string("SELECT CLIENTES.IDCLIENTES, CLIENTES.CODIGO") + kClientesFrom + rutaDia(Dia) +
           " ORDER BY CLIENTESRUTAS.POSICION";
}

ChangeTest clientesChanges(bool anyRoute) {
    ChangeTest t{.tables = {"CLIENTES", "TARIFAS", "FORMASPAGO", "CARTERAS", "GRUPOSEMPRESAS", "REGIMENESIVA",
                            "MONEDAS", "TIPOSCLIENTES", "GRUPOSCLIENTES", "AGENTESVENTA", "CLIENTESRUTAS", "RUTAS",
                            "ZONAS"}};
    // For one route, a client whose CLIENTESRUTAS row changed is also read, matched through
    // CLIENTES.IDCLIENTES.
    if (anyRoute)
        t.groups.push_back(
            {.table = "CLIENTESRUTAS",
             .keys = "SELECT CAMBIO.CLIENTE FROM CLIENTESRUTAS CAMBIO WHERE CAMBIO.RDB$RECORD_VERSION >= ?",
             .joins = "CLIENTES.IDCLIENTES"});
    return t;
}

std::string clientesRutaSql(int Dia) {
    // Binds one parameter, the route id, and leaves out blocked clients.
    return "SELECT CLIENTESRUTAS.CLIENTE FROM CLIENTESRUTAS INNER JOIN CLIENTES ON CLIENTESRUTAS.CLIENTE = "
           "CLIENTES.IDCLIENTES WHERE CLIENTES.BLOQUEADO_SN = 0" +
           rutaDia(Dia);
}

std::string clienteServidorSql() {
    // Binds the client's code; no route condition, so the client is found whatever its route.
    static const std::string sql = clientesSelect() + " AND CLIENTES.CODIGO = CAST(? AS VARCHAR(255))";
    return sql;
}

// The loaded columns plus FECHA_ENTREGA, keyed by the code column, with rows written only when
// they differ under the policy's difference rule.
MergeTable clientesTable(const ClientsPolicy& policy, bool reparto) {
    MergeTable t;
    t.table = "CLIENTES";
    t.columns = clientesColumns();
    t.columns.push_back("FECHA_ENTREGA");
    t.targetOrder = "POSICION";
    t.key = {kColumnaCodigo};
    t.lookupWithoutBlanks = policy.clientLookupWithoutBlanks;
    t.copy = CopyMode::Differing;
    t.difference = policy.clientRule;
    for (const auto& [column, value] : valoresNuevoCliente()) {
        // Each starting value gets a rule that keeps a non-null exchange value and otherwise
        // writes the start. For example, a new client with a null from the ERP for MONEDA_ID gets
        // 2.
        const Value start = value;
        t.columnRules[position(t.columns, column)] = {
            .value = [start](const Value& target, const Value&) { return !target.isNull() ? target : start; },
            .counts = nullptr,
            .onlyForNull = true};
    }
    // Written with every written row, never a reason to write one.
    t.columnRules[position(t.columns, "FECHA_ENTREGA")] = neverCounts();
    // The delivery pass does not rewrite a client for its route: each route's position is
    // kept in CLIENTES_RUTAS, and a client on both routes would be written at every load.
    if (reparto)
        for (const char* c : {"RUTA_ID", "RUTA_CODIGO", "RUTA_NOMBRE", "POSICION"})
            t.columnRules[position(t.columns, c)] = neverCounts();
    // With an empty step the label is "   Error Cargando CLIENTES REPARTO ->" or "... PREVENTA
    // ->".
    t.rowError = RowErrorLine::timed(textoError("", reparto));
    t.drivesBar = false;
    return t;
}

// Rebuilds the preventa table without FECHA_ENTREGA. Its rule is erased first, while
// columns.size() - 1 still names that column's position.
MergeTable clienteRefreshTable(const ClientsPolicy& policy) {
    MergeTable t = clientesTable(policy, false);
    t.columnRules.erase(t.columns.size() - 1);
    t.columns.pop_back();
    // One bound parameter, the client's code, with no second lookup without blanks.
    t.targetFilter = "CODIGO = ?";
    t.lookupWithoutBlanks = false;
    return t;
}

const std::vector<SatelliteTable>& satelliteTables() {
    // Consumptions are read through the procedure and carry an empty change test, unlike the five
    // query-based satellites.
    static const std::vector<SatelliteTable> t = {
        {Satellite::Competencia, "competition", "CLIENTES_COMPETENCIA", competenciaSource().sql(), "Fuerza de Venta",
         60, competenciaSource().changes, 0},
        {Satellite::Contactos, "contacts", "CLIENTES_CONTACTOS", contactosSource().sql(), "Contactos", 54,
         contactosSource().changes, 1},
        {Satellite::DireccionesEnvio, "addresses", "CLIENTES_DIRECCIONESENVIO", direccionesSource().sql(), "Dir.Envío",
         54, direccionesSource().changes, 1},
        {Satellite::Notas, "notes", "CLIENTES_NOTAS", notasSource().sql(), "Notas Agenda", 57, notasSource().changes,
         1},
        {Satellite::Rutas, "routes", "CLIENTES_RUTAS", rutasSource().sql(), "Visitas", 57, rutasSource().changes, 0},
        {Satellite::Consumos, "consumptions", "CLIENTES_CONSUMOS", kProcedimientoConsumos, "Consumos", 53, {}, 0},
    };
    return t;
}

// Only the five query-based satellites have a route form; the consumptions fall through to the
// throw.
std::string satelliteRouteSql(Satellite s, int Dia) {
    switch (s) {
        case Satellite::Competencia: return competenciaSource().routeSql(Dia);
        case Satellite::Contactos: return contactosSource().routeSql(Dia);
        case Satellite::DireccionesEnvio: return direccionesSource().routeSql(Dia);
        case Satellite::Notas: return notasSource().routeSql(Dia);
        case Satellite::Rutas: return rutasSource().routeSql(Dia);
        case Satellite::Consumos: break;
    }
    throw std::logic_error("the consumptions have no query");
}

const SatelliteTable& satelliteTable(Satellite s) {
    // A linear search over the six entries; a satellite missing from the list throws.
    for (const auto& t : satelliteTables())
        if (t.satellite == s) return t;
    throw std::logic_error("unknown satellite");
}

MergeTable satelliteMerge(Satellite s, const ClientsPolicy& policy) {
    switch (s) {
        case Satellite::Competencia: {
            // One survey per client. Its client columns come with a new row and then stay.
            MergeTable t = satellite("CLIENTES_COMPETENCIA", competenciaSource().names(), {0}, idsAboveZero({0}),
                                     "   Error dsClientesCompetencia.DataSet.Post ->");
            for (std::size_t c : {0, 1, 2}) t.columnRules[c] = keepExisting();
            return t;
        }
        case Satellite::Contactos: {
            auto columns = contactosSource().names();
            // Renames the email column to the engine's name, EMAIL1 on Firebird and EMAIL on
            // SQLite, at the same position.
            columns[position(columns, "EMAIL1")] = policy.contactEmailColumn;
            // Keyed by client id then contact id; only the client id must be above zero.
            MergeTable t = satellite("CLIENTES_CONTACTOS", std::move(columns), {1, 0}, idsAboveZero({1}),
                                     "   Error dsContactosClientes.DataSet.Post ->");
            t.targetOrder = "PRINCIPAL DESC";
            return t;
        }
        case Satellite::DireccionesEnvio:
            return satellite("CLIENTES_DIRECCIONESENVIO", direccionesSource().names(), {1, 0}, idsAboveZero({1}),
                             "   Error dsClientesDir_Envio.DataSet.Post ->");
        case Satellite::Notas: {
            MergeTable t = satellite("CLIENTES_NOTAS", notasSource().names(), {1, 0}, idsAboveZero({1}),
                                     "   Error dsAgendaNotasClientes.DataSet.Post ->");
            t.targetOrder = "FECHA_INICIO";
            // The tablet takes every note written, whatever MarcarCambiosSN says.
            t.actualizarSN = 1;
            return t;
        }
        case Satellite::Rutas: {
            // Keyed by client and route, both of which must be above zero, so a client on two
            // routes keeps two rows.
            MergeTable t = satellite("CLIENTES_RUTAS", rutasSource().names(), {0, 3}, idsAboveZero({0, 3}),
                                     "   Error dsClientesRutas.DataSet.Post ->");
            t.targetOrder = "RUTA_CODIGO";
            return t;
        }
        case Satellite::Consumos: {
            MergeTable t = satellite("CLIENTES_CONSUMOS", consumosColumns(), {0, 3}, idsAboveZero({0, 3}),
                                     "   Error dsClientesConsumos.DataSet.Post ->");
            if (policy.consumptionIdStartsAtZero) {
                // The source rows carry a 0 there, which a new row is written with; a row's
                // own id is never copied over.
                t.columns.push_back("IDCLIENTES_CONSUMOS");
                // The index of the column just pushed.
                t.columnRules[t.columns.size() - 1] = keepExisting();
            }
            return t;
        }
    }
    throw std::logic_error("unknown satellite");
}

std::string codigoArticulo(const Value& codigo) {
    // A null becomes an empty string, and trailing spaces are trimmed from any text.
    return util::trimmedTrailingSpaces(codigo.isNull() ? std::string() : codigo.asText());
}

// With an empty step, reparto true, code "C1", 4 blanks, 3 and 10, the label is "Cargando CLIENTES
// REPARTO -> Código:   C1", two line breaks, four spaces, then "Registro  Nº: 3 de 10".
std::string textoProgreso(const std::string& paso, bool reparto, const std::string& codigo, int blancos,
                          std::size_t numero, std::size_t total) {
    std::string s = "Cargando CLIENTES";
    if (paso.empty())
        s += reparto ? " REPARTO" : " PREVENTA";
    else
        s += (reparto ? " REPARTO - " : " - ") + paso;
    s += " -> Código:   " + codigo + "\r\n\r\n" + std::string(static_cast<std::size_t>(blancos), ' ');
    return s + "Registro  Nº: " + std::to_string(numero) + " de " + std::to_string(total);
}

std::string textoError(const std::string& paso, bool reparto) {
    // With a step "Visitas" and reparto false, the text is "   Error Cargando CLIENTES PREVENTA -
    // Visitas ->".
    std::string s = reparto ? "   Error Cargando CLIENTES REPARTO" : "   Error Cargando CLIENTES PREVENTA";
    if (!paso.empty()) s += " - " + paso;
    return s + " ->";
}

}  // namespace v5::loaders
