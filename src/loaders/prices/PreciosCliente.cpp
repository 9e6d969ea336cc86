/*
 * Loads one client's special article prices and special family conditions from the ERP into
 * TARIFASARTICULOS and TARIFASFAMILIAS of the exchange database. A Load, created at the first call
 * and kept, holds the prepared ERP statements, the price procedure and the two TableMergers.
 * load() prepares the statements again when the context renews the ERP read, and drops the mergers
 * when the exchange transaction changes, so successive clients reuse them. Article rows are priced
 * again by the ERP's price procedure before merging, while family rows are merged as read. Each
 * call adds its written rows to the counters bound at construction, and the same queries with an
 * IN list give the preview counts.
 */
#include "loaders/prices/PreciosCliente.h"

#include <optional>

#include "loaders/ErpProcedure.h"
#include "loaders/TableMerge.h"

namespace v5::loaders {

using db::Row;
using db::Value;

namespace {

// 18 copied columns, indices 0 to 17; the source query adds PORCENTAJEIVA as column 18, which is
// outside this list and therefore never reaches the target.
const std::vector<std::string> kTariffColumns = {
    "TARIFA_ID",           "TARIFA_CODIGO",   "TARIFA_NOMBRE", "ARTICULO_ID",
    "ARTICULO_CODIGO",     "ARTICULO_NOMBRE", "CLIENTE_ID",    "CLIENTE_CODIGO",
    "CLIENTE_NOMBRE",      "DESDE",           "HASTA",         "PVP",
    "PVP_MAS_IVA",         "DESCUENTO",       "PVP_OFERTA",    "PVP_OFERTA_MAS_IVA",
    "FECHA_INICIO_OFERTA", "FECHA_FIN_OFERTA"};
// Positions shared by the source rows and kTariffColumns; kPorcentajeIva exists only in the source
// rows.
constexpr std::size_t kTarifaId = 0, kArticuloId = 3, kClienteId = 6, kDesde = 9, kPvp = 11, kPvpMasIva = 12,
                      kDescuento = 13, kPorcentajeIva = 18;

// The prices themselves come from the price routine; the VAT percentage comes last and is
// never copied.
std::string preciosEspecialesServidor(const std::string& clientes) {
    // `clientes` is the tail of the WHERE: "= ?" for one client, or an IN list for the counts.
    // DESDE and HASTA are fixed at 1 and 9999999, and the zero prices are placeholders that
    // CargarTARIFASARTICULOS replaces. Because of the WHERE on FA.ENVIAR_A_VENDALTA, an article
    // with no family is dropped despite the LEFT JOIN. "10" orders by the tenth column, DESDE.
    return "SELECT T.IDTARIFAS AS TARIFA_ID, T.CODIGO AS TARIFA_CODIGO, T.NOMBRE AS TARIFA_NOMBRE, "
           "TA.ARTICULO AS ARTICULO_ID, A.CODIGO AS ARTICULO_CODIGO, A.NOMBRE AS ARTICULO_NOMBRE, "
           "TA.CLIENTE AS CLIENTE_ID, CL.CODIGO AS CLIENTE_CODIGO, CL.NOMBRE AS CLIENTE_NOMBRE, "
           "CAST(1 AS DOUBLE PRECISION) AS DESDE, CAST(9999999 AS DOUBLE PRECISION) AS HASTA, "
           "TA.VALORIMPORTEESPECIAL AS PVP, CAST(0 AS DOUBLE PRECISION) AS PVP_MAS_IVA, "
           "CAST(0 AS DOUBLE PRECISION) AS DESCUENTO, CAST(0 AS DOUBLE PRECISION) AS PVP_OFERTA, "
           "CAST(0 AS DOUBLE PRECISION) AS PVP_OFERTA_MAS_IVA, CAST(NULL AS DATE) AS FECHA_INICIO_OFERTA, "
           "CAST(NULL AS DATE) AS FECHA_FIN_OFERTA, TABLAIVA.PORCENTAJEIVA "
           "FROM PRECIOSESPARTVENTA TA "
           "LEFT JOIN TARIFASARTICULOS ON TA.TARIFAARTICULO = TARIFASARTICULOS.IDTARIFASARTICULOS "
           "LEFT JOIN TARIFAS T ON TARIFASARTICULOS.TARIFA = T.IDTARIFAS "
           "INNER JOIN ARTICULOS A ON TA.ARTICULO = A.IDARTICULOS "
           "INNER JOIN TABLAIVA ON A.IVA = TABLAIVA.IDTABLAIVA "
           "INNER JOIN CLIENTES CL ON TA.CLIENTE = CL.IDCLIENTES "
           "LEFT JOIN FAMILIASARTICULOS FA ON A.FAMILIA = FA.IDFAMILIASARTICULOS "
           "WHERE CL.IDCLIENTES " +
           clientes +
           " AND FA.ENVIAR_A_VENDALTA = 1 "
           "ORDER BY TA.ARTICULO, T.IDTARIFAS, 10";
}

// The per-client form, prepared once per ERP read by load().
const std::string kPreciosEspecialesServidor = preciosEspecialesServidor("= ?");

// 13 columns; the merge key {3, 6} is CLIENTE_ID and FAMILIA_ID.
const std::vector<std::string> kFamilyColumns = {
    "TARIFA_ID",      "TARIFA_CODIGO",      "TARIFA_NOMBRE",       "CLIENTE_ID",
    "CLIENTE_CODIGO", "CLIENTE_NOMBRE",     "FAMILIA_ID",          "FAMILIA_CODIGO",
    "FAMILIA_NOMBRE", "PORCENTAJECOMISION", "PORCENTAJEDESCUENTO", "TIPOCALCULOPRECIOESPECIAL",
    "PRECIOUNICO"};

std::string preciosFamiliasServidor(const std::string& clientes) {
    // Ordered by the ERP row id, so the order in which rows reach the merge is stable from load to
    // load.
    return "SELECT P.TARIFAFAMILIA AS TARIFA_ID, TARIFAS.CODIGO AS TARIFA_CODIGO, TARIFAS.NOMBRE AS TARIFA_NOMBRE, "
           "P.CLIENTE AS CLIENTE_ID, CLIENTES.CODIGO AS CLIENTE_CODIGO, CLIENTES.NOMBRE AS CLIENTE_NOMBRE, "
           "P.FAMILIA AS FAMILIA_ID, FAMILIASARTICULOS.CODIGO AS FAMILIA_CODIGO, "
           "FAMILIASARTICULOS.NOMBRE AS FAMILIA_NOMBRE, P.PORCENTAJECOMISION, P.PORCENTAJEDESCUENTO, "
           "P.TIPOCALCULOPRECIOESPECIAL, P.PRECIOUNICO "
           "FROM PRECIOSESPFAMVENTA P "
           "INNER JOIN CLIENTES ON P.CLIENTE = CLIENTES.IDCLIENTES "
           "INNER JOIN FAMILIASARTICULOS ON P.FAMILIA = FAMILIASARTICULOS.IDFAMILIASARTICULOS "
           "LEFT JOIN TARIFAS ON P.TARIFAFAMILIA = TARIFAS.IDTARIFAS "
           "WHERE P.CLIENTE " +
           clientes + " ORDER BY P.IDPRECIOSESPFAMVENTA";
}

const std::string kPreciosFamiliasServidor = preciosFamiliasServidor("= ?");

// Shared by pricing failures and merge write failures, so both are logged under the same line.
const RowErrorLine kTarifasError = RowErrorLine::timed("   Error dsTarifasArticulos.DataSet.Post ");

// Keyed by article, client and tariff: a second load finds the rows of the first. The key
// holds the client, so every client's rows are read once per load and kept, instead of
// scanning the table (general tariffs included, without an index on the client) once per
// client.
MergeTable specialPricesTable(db::Engine) {
    // The filter keeps general tariff rows (CLIENTE_ID 0) out of the comparison, so the merge
    // never deletes them. Rows whose article id is not above zero fail the key test.
    MergeTable t;
    t.table = "TARIFASARTICULOS";
    t.columns = kTariffColumns;
    t.targetFilter = "CLIENTE_ID > 0";
    t.keepTarget = true;
    t.key = {kArticuloId, kClienteId, kTarifaId};
    t.keyTest = idAboveZero(kArticuloId);
    t.copy = CopyMode::Differing;
    t.rowError = kTarifasError;
    t.targetOpenError = RowErrorLine::timed("   Error cdsTarifasArticulos.Active := True ");
    t.drivesBar = false;
    return t;
}

// By client and family; read once per load and kept, as the special prices.
MergeTable familyPricesTable(db::Engine engine) {
    // Rows are matched on client and family, the key test is on the family id, and whether a row
    // differs is decided by the engine's familyRule.
    MergeTable t;
    t.table = "TARIFASFAMILIAS";
    t.columns = kFamilyColumns;
    t.targetFilter = "CLIENTE_ID > 0";
    t.keepTarget = true;
    t.key = {3, 6};
    t.keyTest = idAboveZero(6);
    t.copy = CopyMode::All;
    t.difference = PricesPolicy::of(engine).familyRule;
    t.rowError = RowErrorLine::titled("Error Cargando TARIFASFAMILIAS: ");
    t.drivesBar = false;
    return t;
}

}  // namespace

// Firebird shows a failure reading special article prices and returns an empty result.
const PricesPolicy& PricesPolicy::firebird() {
    static const PricesPolicy p{
        .engine = db::Engine::Firebird,
        .showsSourceFailure = true,
        // Strings count with their blanks here, unlike the other Firebird tables.
        .familyRule = {.floats = DifferenceRule::Floats::SourceNotNull,
                       .strings = DifferenceRule::Strings::Exact,
                       .others = DifferenceRule::Others::Always},
    };
    return p;
}

// SQLite lets that failure propagate, and any column difference counts for family rows.
const PricesPolicy& PricesPolicy::sqlite() {
    static const PricesPolicy p{
        .engine = db::Engine::Sqlite,
        .showsSourceFailure = false,
        .familyRule = DifferenceRule::every(),
    };
    return p;
}

// Every engine other than Firebird gets the SQLite policy.
const PricesPolicy& PricesPolicy::of(db::Engine engine) {
    return engine == db::Engine::Firebird ? firebird() : sqlite();
}

// `clientes` is spliced into the SQL text inside IN ( ), so it must already be a valid
// comma-separated list of ids.
std::string ClientPrices::recuentoArticulosSql(const std::string& clientes) {
    return countSql(preciosEspecialesServidor("IN (" + clientes + ")"));
}

std::string ClientPrices::recuentoFamiliasSql(const std::string& clientes) {
    return countSql(preciosFamiliasServidor("IN (" + clientes + ")"));
}

// No change test is given for either data set.
const Catalogue& ClientPrices::catalogue() {
    static const Catalogue c = {
        // General tariff rows (CLIENTE_ID 0) belong to the article load and stay.
        {.name = "special-prices",
         .switchName = "PreciosEspArticulosSN",
         .counter = "PreciosEspArticulos",
         .table = "TARIFASARTICULOS",
         .emptying = "DELETE FROM TARIFASARTICULOS WHERE CLIENTE_ID > 0",
         .source = kPreciosEspecialesServidor,
         .mergeTable = specialPricesTable},
        {.name = "family-prices",
         .switchName = "PreciosEspFamiliasSN",
         .counter = "PreciosEspFamilias",
         .table = "TARIFASFAMILIAS",
         .emptying = "DELETE FROM TARIFASFAMILIAS",
         .source = kPreciosFamiliasServidor,
         .mergeTable = familyPricesTable},
    };
    return c;
}

// The statements and merges of one load, prepared at the first client and kept for the
// others while the loaders' exchange transaction is the same one.
struct ClientPrices::Load {
    // The ERP read transaction on which the statements and the procedure were made. Those are
    // reset by load() before it is replaced.
    std::unique_ptr<db::Transaction> erp;
    std::unique_ptr<db::Statement> especiales, familias;
    // Created at the first row that needs a price, not in load().
    std::optional<ErpProcedure> precio;
    // Identity of the exchange transaction the mergers were built on; it is compared only, never
    // owned.
    const db::Transaction* exchange = nullptr;
    std::unique_ptr<TableMerger> tarifas, tarifasFamilias;
};

// The counters are held by reference, so their owner must outlive this object.
ClientPrices::ClientPrices(LoaderContext& ctx, db::Engine engine, long long& Reg_Act_PreciosEspArticulos,
                           long long& Reg_Act_PreciosEspFamilias)
    : ctx_(ctx), policy_(PricesPolicy::of(engine)), articulos_(Reg_Act_PreciosEspArticulos),
      familias_(Reg_Act_PreciosEspFamilias) {}

ClientPrices::~ClientPrices() = default;

// When the context renews the ERP read, the callback first drops everything made on the old
// transaction, then both statements are prepared again; the procedure is left empty until it is
// needed. A new exchange transaction drops both mergers, which are rebuilt on first use.
ClientPrices::Load& ClientPrices::load() {
    if (!load_) load_ = std::make_unique<Load>();
    Load& l = *load_;
    if (ctx_.renovarLectura(l.erp, [&] {
            l.precio.reset();
            l.especiales.reset();
            l.familias.reset();
        })) {
        l.especiales = l.erp->prepare(kPreciosEspecialesServidor);
        l.familias = l.erp->prepare(kPreciosFamiliasServidor);
    }
    ctx_.seguirIntercambio(l.exchange, [&] {
        l.tarifas.reset();
        l.tarifasFamilias.reset();
    });
    return l;
}

// On Firebird a read failure is shown and the call returns an empty result, while on SQLite it
// propagates. A client with no rows merges and counts nothing.
MergeResult ClientPrices::CargarTARIFASARTICULOS(long long IdCliente) {
    Load& l = load();
    std::vector<Row> source;
    try {
        l.especiales->execute({IdCliente});
        source = l.especiales->fetchAll();
    } catch (const std::exception& e) {
        if (!policy_.showsSourceFailure) throw;
        ctx_.ports.dialogs.showMessage(std::string("cdsTarifasArticulosSERVIDOR.Active := True ") + e.what());
        return {};
    }
    if (source.empty()) return {};

    // Today's price of each article as the ERP computes it; a row the routine cannot price
    // is logged and left out.
    MergeResult r;
    std::vector<Row> priced;
    priced.reserve(source.size());
    // One timestamp serves every row, so all the client's articles are priced for the same moment.
    const db::Timestamp ahora = db::Timestamp::now();
    for (Row& row : source) {
        // A row with a null or non-positive article is skipped without counting as failed.
        if (row[kArticuloId].isNull() || row[kArticuloId].asInt() <= 0) continue;
        try {
            if (!l.precio) l.precio.emplace(*l.erp, kProcedimientoPrecio);
            ErpProcedure& p = *l.precio;
            // The quantity is DESDE, which is always 1 from this query; a null DESDE also gives
            // 1.0. No delivery address is passed.
            p.set("PARCLIENTE", IdCliente)
                .set("PARARTICULO", row[kArticuloId])
                .set("PARCANTIDAD", row[kDesde].isNull() ? Value(1.0) : Value(row[kDesde].asDouble()))
                .set("PARFECHA", ahora)
                .set("PARDIRECCIONENVIO", Value{});
            auto salida = p.rows();
            Value precio, descuento;
            // Price and discount are columns 0 and 1 of the first output row; when there is no
            // output both stay null and the row is still merged.
            if (!salida.empty()) {
                precio = salida.front()[0];
                descuento = salida.front()[1];
            }
            row.values[kPvp] = precio.isNull() ? precio : Value(precio.asDouble());
            const double iva = row[kPorcentajeIva].isNull() ? 0.0 : row[kPorcentajeIva].asDouble();
            // VAT is added as a percentage: a price of 10 with 21 gives 12.1, while a null
            // percentage gives 0, leaving the price unchanged.
            row.values[kPvpMasIva] = precio.isNull() ? precio : Value(precio.asDouble() * (1 + iva / 100));
            row.values[kDescuento] = descuento.isNull() ? descuento : Value(descuento.asDouble());
            priced.push_back(std::move(row));
        } catch (const std::exception& e) {
            kTarifasError.write(ctx_.ports.log, e.what());
            // Each failed row is counted in the result and left out of the merge.
            ++r.failed;
        }
    }
    // The merger is built only once a client has rows, and without progress output.
    if (!l.tarifas)
        l.tarifas =
            std::make_unique<TableMerger>(ctx_.exchange.tx(), policy_.exchange(), specialPricesTable(policy_.engine),
                                          ctx_.state, ctx_.ports.log, nullptr);
    if (!priced.empty()) r += l.tarifas->merge(priced);
    // The counter grows only by rows written, even when the whole call merged nothing and only
    // failures were counted.
    articulos_ += static_cast<long long>(r.written);
    return r;
}

// Family conditions have no catch: a read failure propagates on both engines. The rows are merged
// exactly as the ERP returns them.
MergeResult ClientPrices::CargarPreciosEspeciales(long long Id_cliente) {
    Load& l = load();
    l.familias->execute({Id_cliente});
    std::vector<Row> source = l.familias->fetchAll();
    if (source.empty()) return {};
    if (!l.tarifasFamilias)
        l.tarifasFamilias =
            std::make_unique<TableMerger>(ctx_.exchange.tx(), policy_.exchange(), familyPricesTable(policy_.engine),
                                          ctx_.state, ctx_.ports.log, nullptr);
    MergeResult r = l.tarifasFamilias->merge(source);
    familias_ += static_cast<long long>(r.written);
    return r;
}

}  // namespace v5::loaders
