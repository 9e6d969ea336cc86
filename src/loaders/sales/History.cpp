/*
 * Reads a client's latest delivery notes and their lines from the ERP and merges them into the
 * exchange tables ALBARANESVENTA and LINEASALBARANVENTA. Each of the two column tables drives both
 * the ERP select list and the merge's column names, so position i of an ERP row is column i of the
 * exchange table, and the id sits first in both. load() keeps the ERP statements and the
 * TableMergers across calls and drops them when their transactions change. CargarALBARANESVENTA
 * merges the notes by id, then merges their lines either in one batch per client or note by note
 * through CargarLINEASALBARANESVENTA, as HistoryPolicy decides.
 */
#include "loaders/sales/History.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "loaders/TableMerge.h"

namespace v5::loaders {

using db::Row;
using db::Value;

namespace {

// A column in query order with its ERP expression; none: the table's own column of the
// same name.
struct Column {
    const char* name;
    // When set, selectList writes this expression followed by "AS name"; when null, it writes the
    // alias, a dot and the name.
    const char* erp = nullptr;
};

// Order matters: entry 0, IDALBARANESVENTA, is the merge key and the id that CargarALBARANESVENTA
// reads from n[0]. The entries with an expression take their values from the tables joined in
// kAlbaranesFrom.
const std::vector<Column> kNoteColumns = {
    {"IDALBARANESVENTA"},
    {"NUMERO"},
    {"REFERENCIAALBARAN"},
    {"FECHAALBARAN"},
    {"NOMBRECLIENTE"},
    {"RAZONSOCIALCLIENTE"},
    {"DOMICILIOCLIENTE"},
    {"LOCALIDADCLIENTE"},
    {"PROVINCIACLIENTE"},
    {"CODIGOPOSTALCLIENTE"},
    {"NIFCLIENTE"},
    {"ENVIOA"},
    {"ESTADO"},
    {"CAMBIODIVISA"},
    {"PORTES"},
    {"GASTOS"},
    {"FORMAENVIO"},
    {"NOTASALBARAN"},
    {"NOTASINTERNAS"},
    {"IMPORTESATISFECHO"},
    {"IMPORTEENTREGADOINICIAL"},
    {"PORCENTAJEFINANCIACION"},
    {"IMPORTEFINANCIACION"},
    {"PORCENTAJEIVAPORTESGASTOS"},
    {"PORCENTAJERECARGOPORTESGA"},
    {"TIPODESCUENTOPP"},
    {"IMPORTEDESCUENTOPP"},
    {"PORCENTAJEDESCUENTOPP"},
    {"TIPODESCUENTOCOMERCIAL"},
    {"IMPORTEDESCUENTOCOMERCIAL"},
    {"PORCENTAJEDESCUENTOCOMER"},
    {"IMPORTEDESCUENTOLINEAS"},
    {"IMPORTEDESCUENTOS"},
    {"IMPORTEGASTOS"},
    {"IMPORTECOMISIONES"},
    {"IMPORTEBRUTO"},
    {"BASEIMPONIBLE"},
    {"IMPORTEIVA"},
    {"IMPORTERECARGO"},
    {"IMPORTEALBARAN"},
    {"PRECIOSCONIVA"},
    {"APLICARIVASN"},
    {"APLICARRECARGOSN"},
    {"APLICARDTOSOBREIVA"},
    {"APLICARFINCSOBREIVA"},
    {"BASEPUNTOVERDE"},
    {"IVAPUNTOVERDE"},
    {"RECARGOPUNTOVERDE"},
    {"EMPRESA_ID", "AV.EMPRESA"},
    {"EMPRESA_CODIGO", "E.CODIGO"},
    {"EMPRESA_NOMBRE", "E.NOMBRE"},
    {"SERIEDOCUMENTO_ID", "SD.IDSERIESDOCUMENTOS"},
    {"SERIEDOCUMENTO_CODIGO", "SD.CODIGO"},
    {"SERIEDOCUMENTO_NOMBRE", "SD.NOMBRE"},
    {"FORMAPAGO_ID", "FP.IDFORMASPAGO"},
    {"FORMAPAGO_CODIGO", "FP.CODIGO"},
    {"FORMAPAGO_NOMBRE", "FP.NOMBRE"},
    {"ALMACEN_ID", "AL.IDALMACENES"},
    {"ALMACEN_CODIGO", "AL.CODIGO"},
    {"ALMACEN_NOMBRE", "AL.NOMBRE"},
    {"CLIENTE_ID", "CL.IDCLIENTES"},
    {"CLIENTE_CODIGO", "CL.CODIGO"},
    {"CLIENTE_NOMBRE", "CL.NOMBRE"},
    {"DIVISA_ID", "MO.IDMONEDAS"},
    {"DIVISA_CODIGO", "MO.CODIGO"},
    {"DIVISA_NOMBRE", "MO.NOMBRE"},
    {"MONEDAEMPRESA_ID", "MOE.IDMONEDAS"},
    {"MONEDAEMPRESA_CODIGO", "MOE.CODIGO"},
    {"MONEDAEMPRESA_NOMBRE", "MOE.NOMBRE"},
    {"REGIMENIVA_ID", "RE.IDREGIMENESIVA"},
    {"REGIMENIVA_CODIGO", "RE.CODIGO"},
    {"REGIMENIVA_NOMBRE", "RE.NOMBRE"},
    {"RUTA_ID", "RU.IDRUTAS"},
    {"RUTA_CODIGO", "RU.CODIGO"},
    {"RUTA_NOMBRE", "RU.NOMBRE"},
    {"DIRECCIONENVIO_ID", "AV.DIRECCIONENVIO"},
    {"BASECOSTEFINANCIERO"},
    {"PORCENTAJECOSTEFINANCIERO"},
    {"TOTALCOSTEFINANCIERO"},
    {"MATRICULA"},
    {"KILOMETROS"},
    {"ESTADO_EDI"},
    {"NUMEROPEDIDO_EDI"},
    {"ALBARANVENTA_AUX"},
    {"ESTADO_CONFIRMACION"},
    {"ESTADO_TRANSPORTE"},
    {"COMPLETADO_IDUSUARIO"},
    {"COMPLETADO_FECHA"},
    {"COMPLETADO_REFERENCIA"},
    {"MARCARFACT_IDUSUARIO"},
    {"MARCARFACT_FECHA"},
    {"INCIDENCIASTRANSPORTESN"},
    {"INCIDENCIASTRANSPORTE"},
    {"PERSONACONTACTO"},
    {"REPARTIDOR"},
    {"NUMEROREPARTO"},
    {"FECHAREPARTO"},
    {"XML_ENVIADO_SN"},
    {"XML_REFERENCIAENVIO"},
    {"COSTE_PORTES"},
    {"NUMERO_PALETS"},
    {"NUMERO_BULTOS"},
    {"PORTES_FIJOS"},
    {"ESTADO_LISTOFACTURAR"},
    {"TPV_ALBARANSN"},
    {"TPV_ALBARANFACTURABLESN"},
    {"NIF_CLAVE_IDENT_PAIS_RESI"},
    {"NIF_CODIGOPAIS"},
    {"NIF_NUM_IDENT_PAIS_RESI"},
    {"NIF_EXTRANJERO"},
    {"IDALBARAN_AUTOMATICO"},
    {"IDTIPORETENCIONIRPF"},
    {"IDTICKET"},
    {"BLOQUEADO_SN"},
    {"EDI_EANRECEPTORMER"},
    {"TIPORETENCIONIRPF"},
    {"PORCENTAJERETENCIONIRPF"},
    {"IMPORTERETENCIONIRPF"},
    {"TIPORETENCIONIRPF_2"},
    {"PORCENTAJERETENCIONIRPF_2"},
    {"IMPORTERETENCIONIRPF_2"},
    {"IDTIPORETENCIONIRPF_2"},
    {"TIPORETENCIONIRPF_3"},
    {"PORCENTAJERETENCIONIRPF_3"},
    {"IMPORTERETENCIONIRPF_3"},
    {"IDTIPORETENCIONIRPF_3"},
};

// Entry 0, IDLINEASALBARANVENTA, is the merge key and the column idRange reads. ALBARANVENTA_ID is
// the column that clientLinesTable filters on.
const std::vector<Column> kLineColumns = {
    {"IDLINEASALBARANVENTA"},
    {"NUMEROLINEA"},
    {"NOMBREARTICULO"},
    {"CANTIDADSTOCK1"},
    {"CANTIDADSTOCK2"},
    {"PRECIO"},
    {"PRECIODIVISA"},
    {"PORCENTAJEIVA"},
    {"PORCENTAJERECARGO"},
    {"DESCUENTO1"},
    {"DESCUENTO2"},
    {"DESCUENTO3"},
    {"PORCENTAJEDESCUENTOS"},
    {"IMPORTEDESCUENTOS"},
    {"IMPORTEIVA"},
    {"IMPORTERECARGO"},
    {"IMPORTEBRUTO"},
    {"BASEIMPONIBLE"},
    {"IMPORTELINEA"},
    {"BASECOMISION"},
    {"IMPORTECOMISIONES"},
    {"CANTIDADFORMATO"},
    {"UNIDADESFORMATOSTOCK1"},
    {"UNIDADESFORMATOSTOCK2"},
    {"CANTIDADCAJAS"},
    {"UNIDADESCAJA"},
    {"NUMEROBULTOS"},
    {"UNIDADESSUELTAS"},
    {"ESTADO"},
    {"OBSERVACIONES"},
    {"TIPODEVOLUCION"},
    {"PRECIOMEDIOCOSTE"},
    {"PORCENTAJEMINMARGEN"},
    {"FLAGPUNTOVERDE"},
    {"PRECIOPUNTOVERDE"},
    {"LINEAPUNTOVERDE_ID", "L.LINEAPUNTOVERDE"},
    {"ALBARANVENTA_ID", "L.ALBARANVENTA"},
    {"ARTICULO_ID", "L.ARTICULO"},
    {"ARTICULO_CODIGO", "A.CODIGO"},
    {"ARTICULO_NOMBRE", "A.NOMBRE"},
    {"IVA_ID", "L.IVA"},
    {"IVA_CODIGO", "I.CODIGO"},
    {"IVA_NOMBRE", "I.NOMBRE"},
    {"ALMACEN_ID", "L.ALMACEN"},
    {"ALMACEN_CODIGO", "AL.CODIGO"},
    {"ALMACEN_NOMBRE", "AL.NOMBRE"},
    {"CAUSADEVOLUCION_ID", "L.CAUSADEVOLUCION"},
    {"FORMATO_ID", "L.FORMATO"},
    {"MOVIMIENTOALMACEN_ID", "L.MOVIMIENTOALMACEN"},
    {"LARGO"},
    {"ANCHO"},
    {"ALTO"},
    {"UNIDADES"},
    {"TIPODIMENSIONARTICULO"},
    {"NUMEROSDESERIE"},
    {"LOTESASOCIADOS"},
    {"CANTIDADASERVIR1"},
    {"CANTIDADASERVIR2"},
    {"CABECERALINEASALBARANVENTA"},
    {"ESTADOCABECERA"},
    {"PRECIO_TRANSPORTE"},
    {"IDLINEAASOCIADATRANSPORTE"},
    {"ALCOHOL_CANTIDAD"},
    {"ALCOHOL_PRECIOIMPUESTO"},
    {"ALCOHOL_GRADO"},
    {"ALCOHOL_CAPACIDAD"},
    {"ALCOHOL_TIPO"},
    {"PROMOCION"},
    {"ARTICULO_PROMOCIONADO_SN"},
    {"TARIFA"},
    {"PMC_NUMEROLOTE"},
    {"PMC_NUMEROSERIE"},
    {"PMC_FICHAARTICULO"},
};

std::string selectList(const std::vector<Column>& columns, const char* alias) {
    std::string sql;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        sql += i ? ", " : "";
        sql += c.erp ? std::string(c.erp) + " AS " + c.name : std::string(alias) + "." + c.name;
    }
    return sql;
}

// The exchange column names, in the same order as selectList emits them, so ERP rows line up with
// the merge's columns.
std::vector<std::string> names(const std::vector<Column>& columns) {
    std::vector<std::string> out;
    for (const auto& c : columns) out.emplace_back(c.name);
    return out;
}

// The inner joins leave out any note whose company, series, payment form, warehouse, client,
// currency, company currency or VAT regime row is missing. The route is left-joined, so the route
// columns come back null when a note has none. changedClientsSql reuses this clause, so its query
// joins the same tables the notes read does.
constexpr const char* kAlbaranesFrom =
    " FROM ALBARANESVENTA AV"
    " INNER JOIN EMPRESAS E ON AV.EMPRESA = E.IDEMPRESAS"
    " INNER JOIN SERIESDOCUMENTOS SD ON AV.SERIEDOCUMENTO = SD.IDSERIESDOCUMENTOS"
    " INNER JOIN FORMASPAGO FP ON AV.FORMAPAGO = FP.IDFORMASPAGO"
    " INNER JOIN ALMACENES AL ON AV.ALMACEN = AL.IDALMACENES"
    " INNER JOIN CLIENTES CL ON AV.CLIENTE = CL.IDCLIENTES"
    " INNER JOIN MONEDAS MO ON AV.DIVISA = MO.IDMONEDAS"
    " INNER JOIN MONEDAS MOE ON AV.MONEDAEMPRESA = MOE.IDMONEDAS"
    " INNER JOIN REGIMENESIVA RE ON AV.REGIMENIVA = RE.IDREGIMENESIVA"
    " LEFT JOIN RUTAS RU ON AV.RUTA = RU.IDRUTAS";

// The row limit is a bound parameter too: the first one.
const std::string kAlbaranesServidor = "SELECT FIRST (?) " + selectList(kNoteColumns, "AV") + kAlbaranesFrom +
                                       " WHERE AV.CLIENTE = ? ORDER BY AV.FECHAALBARAN DESC";

// The lines come back in line-number order. The inner joins drop any line whose article, VAT row
// or warehouse is missing. The alias AL is the line's warehouse here.
const std::string kLineasServidor = "SELECT " + selectList(kLineColumns, "L") +
                                    " FROM LINEASALBARANVENTA L"
                                    " INNER JOIN ARTICULOS A ON L.ARTICULO = A.IDARTICULOS"
                                    " INNER JOIN TABLAIVA I ON L.IVA = I.IDTABLAIVA"
                                    " INNER JOIN ALMACENES AL ON L.ALMACEN = AL.IDALMACENES"
                                    " WHERE L.ALBARANVENTA = ? ORDER BY L.NUMEROLINEA";

// Every note of the clients with its lines, their tables joined as the two reads join them.
constexpr const char* kLineasFrom =
    " LEFT JOIN LINEASALBARANVENTA L ON L.ALBARANVENTA = AV.IDALBARANESVENTA"
    " LEFT JOIN ARTICULOS A ON L.ARTICULO = A.IDARTICULOS"
    " LEFT JOIN TABLAIVA I ON L.IVA = I.IDTABLAIVA"
    " LEFT JOIN ALMACENES LAL ON L.ALMACEN = LAL.IDALMACENES";

// The exchange notes are found by the ids of the ERP's notes, one placeholder per note
// wanted: the same rows a read of the client's notes would match (the id is the key), read
// through the primary key on SQLite and the id's index on Firebird.
MergeTable notesTable(db::Engine engine, int wanted) {
    // wanted 3 gives "IDALBARANESVENTA IN (?, ?, ?)". The placeholder count is fixed in the
    // filter, so a merger built here fits one Numero only; callers pad their id list with 0 up to
    // that count.
    MergeTable t;
    t.table = "ALBARANESVENTA";
    t.columns = names(kNoteColumns);
    t.targetFilter = "IDALBARANESVENTA IN (?";
    for (int i = 1; i < wanted; ++i) t.targetFilter += ", ?";
    t.targetFilter += ")";
    t.key = {0};
    t.keyTest = idAboveZero(0);
    t.copy = CopyMode::Differing;
    t.difference = HistoryPolicy::of(engine).rule;
    t.rowError = RowErrorLine::titled("Error Cargando ALBARANESVENTA: ");
    t.targetOpenError = RowErrorLine::titled("Error Cargando ALBARANESVENTA: ");
    t.drivesBar = false;
    return t;
}

// Lines are found by their own id, so reading the exchange lines whose ids lie between the
// note's first and last ERP line gives the same result as reading the whole table; SQLite
// finds them by the primary key instead of scanning the table once per note.
MergeTable linesTable(db::Engine engine) {
    // The two placeholders take the lowest and highest line id that idRange finds in the ERP rows.
    MergeTable t;
    t.table = "LINEASALBARANVENTA";
    t.columns = names(kLineColumns);
    t.targetFilter = "IDLINEASALBARANVENTA BETWEEN ? AND ?";
    t.key = {0};
    t.keyTest = idAboveZero(0);
    t.copy = CopyMode::Differing;
    t.difference = HistoryPolicy::of(engine).rule;
    t.rowError = RowErrorLine::titled("Error al cargar LINEASALBARANVENTA: ");
    t.targetOpenError = RowErrorLine::titled("Error al cargar LINEASALBARANVENTA: ");
    t.drivesBar = false;
    return t;
}

// The lines of a client's notes, one placeholder per note wanted: on Firebird, one read
// through the index on the note id instead of one per note.
MergeTable clientLinesTable(db::Engine engine, int wanted) {
    // wanted 2 gives "ALBARANVENTA_ID IN (?, ?)", the same count as the notes' merge, so the
    // per-client id list can be padded the same way.
    MergeTable t = linesTable(engine);
    t.targetFilter = "ALBARANVENTA_ID IN (?";
    for (int i = 1; i < wanted; ++i) t.targetFilter += ", ?";
    t.targetFilter += ")";
    return t;
}

// The lowest and highest id of the rows (first column).
std::vector<Value> idRange(const std::vector<Row>& rows) {
    // Rows with a null id are skipped. The first id found sets both bounds. No rows, or only null
    // ids, give {0, 0}. Example: ids 7, null, 3, 9 give {3, 9}.
    long long low = 0, high = 0;
    bool any = false;
    for (const Row& r : rows) {
        if (r[0].isNull()) continue;
        const long long id = r[0].asInt();
        low = any ? std::min(low, id) : id;
        high = any ? std::max(high, id) : id;
        any = true;
    }
    return {low, high};
}

}  // namespace

// Under this rule, a float column differs only when the ERP value is not null, a string column
// differs only if it still differs after blanks are ignored, and any other type never differs.
const HistoryPolicy& HistoryPolicy::firebird() {
    // Only floating-point and string columns can rewrite a note or a line.
    static const HistoryPolicy p{
        .engine = db::Engine::Firebird,
        .rule = {.floats = DifferenceRule::Floats::SourceNotNull,
                 .strings = DifferenceRule::Strings::IgnoringBlanks,
                 .others = DifferenceRule::Others::Never},
        .linesReadPerClient = true,
    };
    return p;
}

// On SQLite every difference counts, and lines are merged note by note through their primary key.
const HistoryPolicy& HistoryPolicy::sqlite() {
    static const HistoryPolicy p{
        .engine = db::Engine::Sqlite,
        .rule = DifferenceRule::every(),
        .linesReadPerClient = false,
    };
    return p;
}

const HistoryPolicy& HistoryPolicy::of(db::Engine engine) {
    // Any engine other than Firebird gets the SQLite policy.
    return engine == db::Engine::Firebird ? firebird() : sqlite();
}

const Catalogue& SalesHistory::catalogue() {
    // Both data sets share the switch HistoricoVentasSN, and only the notes have a counter.
    // Emptying deletes each whole table. The notes' merge table is built with a single
    // placeholder, matching a source read with one client.
    static const Catalogue c = {
        {.name = "history",
         .switchName = "HistoricoVentasSN",
         .counter = "HistoricoVentas",
         .table = "ALBARANESVENTA",
         .emptying = "DELETE FROM ALBARANESVENTA",
         .source = kAlbaranesServidor,
         .mergeTable = [](db::Engine e) { return notesTable(e, 1); }},
        {.name = "history-lines",
         .switchName = "HistoricoVentasSN",
         .counter = "",
         .table = "LINEASALBARANVENTA",
         .emptying = "DELETE FROM LINEASALBARANVENTA",
         .source = kLineasServidor,
         .mergeTable = linesTable},
    };
    return c;
}

// The statements and merges of one load, prepared at first use and kept while the
// loaders' exchange transaction is the same one.
struct SalesHistory::Load {
    // The ERP read transaction that owns the two prepared statements below.
    std::unique_ptr<db::Transaction> erp;
    std::unique_ptr<db::Statement> albaranes, lineas;
    // The exchange transaction the mergers were built on. seguirIntercambio compares it to detect
    // a new one.
    const db::Transaction* exchange = nullptr;
    // Built lazily by the Cargar methods on ctx_.exchange.tx(), so each is valid only while
    // exchange is unchanged.
    std::unique_ptr<TableMerger> notas, lineasNota, lineasCliente;
    int notasPedidas = 0;  // the placeholders of the notes' merge
};

// historico_ refers to the caller's counter, so that counter must outlive this object.
SalesHistory::SalesHistory(LoaderContext& ctx, db::Engine engine, long long& Reg_Act_HistoricoVentas)
    : ctx_(ctx), policy_(HistoryPolicy::of(engine)), historico_(Reg_Act_HistoricoVentas) {}

SalesHistory::~SalesHistory() = default;

SalesHistory::Load& SalesHistory::load() {
    // The Load is created on first use and then reused.
    if (!load_) load_ = std::make_unique<Load>();
    Load& l = *load_;
    // When renovarLectura returns true, both statements are prepared again on l.erp. Its callback
    // releases the old statements first.
    if (ctx_.renovarLectura(l.erp, [&] {
            l.albaranes.reset();
            l.lineas.reset();
        })) {
        l.albaranes = l.erp->prepare(kAlbaranesServidor);
        l.lineas = l.erp->prepare(kLineasServidor);
    }
    // When the exchange transaction changes, all three mergers are dropped and later rebuilt on
    // the new transaction by the Cargar methods.
    ctx_.seguirIntercambio(l.exchange, [&] {
        l.notas.reset();
        l.lineasNota.reset();
        l.lineasCliente.reset();
    });
    return l;
}

MergeResult SalesHistory::CargarALBARANESVENTA(long long IdCliente, int Numero) {
    // Returns an empty result without touching either database.
    if (Numero <= 0) return {};
    Load& l = load();
    // The bound values follow the placeholders: the row limit for FIRST (?), then the client for
    // AV.CLIENTE = ?.
    l.albaranes->execute({Numero, IdCliente});
    std::vector<Row> source = l.albaranes->fetchAll();
    // No ERP notes: nothing is merged, and the exchange notes and lines are left as they are.
    if (source.empty()) return {};
    // The filter's placeholder count is tied to Numero, so a new Numero rebuilds the notes'
    // merger. It also drops lineasCliente, whose filter has the same count.
    if (!l.notas || l.notasPedidas != Numero) {
        l.notas =
            std::make_unique<TableMerger>(ctx_.exchange.tx(), policy_.exchange(), notesTable(policy_.engine, Numero),
                                          ctx_.state, ctx_.ports.log, nullptr);
        l.lineasCliente.reset();
        l.notasPedidas = Numero;
    }
    std::vector<Value> ids;
    // A null id is bound as 0. FIRST limits the rows to Numero, so the resize only pads. Example:
    // Numero 5 with notes 10, 11, 12 gives {10, 11, 12, 0, 0}.
    for (const Row& n : source) ids.push_back(n[0].isNull() ? Value(0) : n[0]);
    ids.resize(static_cast<std::size_t>(Numero), Value(0));
    MergeResult r = l.notas->merge(source, ids);
    // The client's counter grows by the notes written, not by the lines.
    historico_ += static_cast<long long>(r.written);
    // If the exchange notes could not be read, no lines are loaded.
    if (!r.targetRead) return r;

    // A note that failed takes no lines.
    std::optional<std::unordered_set<long long>> present;
    // Only when some note failed are the ids the exchange now holds for the client read back; a
    // note is given lines only if its id is among them. With no failures, present stays empty and
    // every note passes.
    if (r.failed > 0) {
        present.emplace();
        for (const Row& n :
             ctx_.exchange.tx().query("SELECT IDALBARANESVENTA FROM ALBARANESVENTA WHERE CLIENTE_ID = ?", {IdCliente}))
            present->insert(n[0].asInt());
    }
    std::vector<Value> notas;
    std::vector<Row> lineas;
    for (const Row& n : source) {
        // Notes without a positive id are skipped, which keeps the padding value 0 out of the line
        // lists.
        if (n[0].isNull() || n[0].asInt() <= 0) continue;
        if (present && !present->count(n[0].asInt())) continue;
        // Per-note policy: the lines merge right away, and their result is dropped from r.
        if (!policy_.linesReadPerClient) {
            CargarLINEASALBARANESVENTA(n[0].asInt());
            continue;
        }
        // Per-client policy: the ERP lines of every note are gathered for one merge.
        notas.push_back(n[0]);
        l.lineas->execute({n[0]});
        for (Row& linea : l.lineas->fetchAll()) lineas.push_back(std::move(linea));
    }
    // Every line of the client goes through one merge. notas holds at most Numero ids, so the
    // resize pads it with 0 to fill the filter's Numero placeholders. The lines' result is not
    // added to r.
    if (!lineas.empty()) {
        if (!l.lineasCliente)
            l.lineasCliente = std::make_unique<TableMerger>(ctx_.exchange.tx(), policy_.exchange(),
                                                            clientLinesTable(policy_.engine, Numero), ctx_.state,
                                                            ctx_.ports.log, nullptr);
        notas.resize(static_cast<std::size_t>(Numero), Value(0));
        l.lineasCliente->merge(lineas, notas);
    }
    return r;
}

std::string SalesHistory::changedClientsSql(const std::string& clients) {
    // The caller's clients text is spliced into the IN list as it stands. The lines are
    // left-joined, so a client with notes but no lines still counts. Example: clients "SELECT ID
    // FROM X" ends the query with "WHERE AV.CLIENTE IN (SELECT ID FROM X)".
    return std::string("SELECT DISTINCT AV.CLIENTE") + kAlbaranesFrom + kLineasFrom + " WHERE AV.CLIENTE IN (" +
           clients + ")";
}

const ChangeTest& SalesHistory::changedClientsTest() {
    // Each alias used in changedClientsSql's joins, including LAL, which is the lines' warehouse
    // there.
    static const ChangeTest t{.tables = {"AV", "E", "SD", "FP", "AL", "CL", "MO", "MOE", "RE", "RU", "L", "A", "I", "LAL"}};
    return t;
}

// Reads one note's ERP lines and merges only the exchange lines in their id range. Example: ids
// 40, 41 and 45 bind BETWEEN 40 AND 45. No ERP lines returns an empty result and leaves the
// exchange lines untouched.
MergeResult SalesHistory::CargarLINEASALBARANESVENTA(long long IdAlbaran) {
    Load& l = load();
    l.lineas->execute({IdAlbaran});
    std::vector<Row> source = l.lineas->fetchAll();
    if (source.empty()) return {};
    // Built once per exchange transaction. Its two-placeholder filter does not depend on the note.
    if (!l.lineasNota)
        l.lineasNota = std::make_unique<TableMerger>(ctx_.exchange.tx(), policy_.exchange(), linesTable(policy_.engine),
                                                     ctx_.state, ctx_.ports.log, nullptr);
    return l.lineasNota->merge(source, idRange(source));
}

}  // namespace v5::loaders
