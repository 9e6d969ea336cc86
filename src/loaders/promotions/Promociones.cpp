/*
 * Copies promotions from the ERP into the exchange database: the generic promotions (no client),
 * each client's own promotions, and for every merged header its promoted articles and its gift
 * articles. Each Cargar method reads its ERP rows through a bound parameter and hands them to a
 * TableMerger built from one of the MergeTable descriptions below. The header loads then call
 * lines, which loads both line tables for each header with a positive id. Load keeps the ERP
 * statements while the read transaction lasts, and the exchange statement and mergers while the
 * exchange transaction lasts, so every call must go through load(). PromotionsPolicy holds what
 * differs by engine.
 */
#include "loaders/promotions/Promociones.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "loaders/TableMerge.h"

namespace v5::loaders {

using db::Row;
using db::Value;

namespace {

// The three header queries return their columns in this order, and both header merge tables use
// it; kId, kCodigo and kActiva index into it, so reordering either side means moving those
// constants.
const std::vector<std::string> kHeaderColumns = {"IDPROMOCIONES",       "CODIGO",         "NOMBRE",       "CLIENTE_ID",
                                                 "CLIENTE_CODIGO",      "CLIENTE_NOMBRE", "FECHA_INICIO", "FECHA_FIN",
                                                 "PROMOCION_ACTIVA_SN", "OBSERVACIONES"};
constexpr std::size_t kId = 0, kCodigo = 1, kActiva = 8;

// A client's promotions; `clientes` is the condition on PR.CLIENTE.
std::string promocionesServidor(const std::string& clientes) {
    // The inner join leaves out promotions whose client has no CLIENTES row; the aliases make the
    // names match kHeaderColumns.
    return "SELECT PR.IDPROMOCIONES, PR.CODIGO, PR.NOMBRE, PR.CLIENTE AS CLIENTE_ID, CL.CODIGO AS CLIENTE_CODIGO, "
           "CL.NOMBRE AS CLIENTE_NOMBRE, PR.FECHA_INICIO, PR.FECHA_FIN, PR.PROMOCION_ACTIVA_SN, PR.OBSERVACIONES "
           "FROM PROMOCIONES PR INNER JOIN CLIENTES CL ON PR.CLIENTE = CL.IDCLIENTES "
           "WHERE PR.CLIENTE " +
           clientes + " ORDER BY PR.IDPROMOCIONES";
}

// One client bound by id; it is both the catalogue's source and the statement prepared per load.
const std::string kPromocionesServidor = promocionesServidor("= ?");

// Generic promotions have no client, so the client code and name are empty strings to keep the
// same column layout as the client promotions.
constexpr const char* kPromocionesGenericasServidor =
    "SELECT PR.IDPROMOCIONES, PR.CODIGO, PR.NOMBRE, PR.CLIENTE AS CLIENTE_ID, '' AS CLIENTE_CODIGO, "
    "'' AS CLIENTE_NOMBRE, PR.FECHA_INICIO, PR.FECHA_FIN, PR.PROMOCION_ACTIVA_SN, PR.OBSERVACIONES "
    "FROM PROMOCIONES PR WHERE PR.CLIENTE IS NULL ORDER BY PR.IDPROMOCIONES";

// Bound by promotion id; the aliases give the exchange table's column names, including the
// underscore in the id column.
constexpr const char* kArticulosPromServidor =
    "SELECT P.IDPROMOCIONESARTICULOS_PROM AS IDPROMOCIONES_ARTICULOS_PROM, P.PROMOCION AS PROMOCION_ID, "
    "P.ARTICULO AS ARTICULO_ID, A.CODIGO AS ARTICULO_CODIGO, A.NOMBRE AS ARTICULO_NOMBRE, P.CANTIDAD, "
    "P.PROPORCIONAL_SN "
    "FROM PROMOCIONES_ARTICULOS_PROM P INNER JOIN ARTICULOS A ON P.ARTICULO = A.IDARTICULOS "
    "WHERE P.PROMOCION = ? ORDER BY P.IDPROMOCIONESARTICULOS_PROM";

constexpr const char* kArticulosRegServidor =
    "SELECT P.IDPROMOCIONESARTICULOS_REG AS IDPROMOCIONES_ARTICULOS_REG, P.PROMOCION AS PROMOCION_ID, "
    "P.ARTICULO AS ARTICULO_ID, A.CODIGO AS ARTICULO_CODIGO, A.NOMBRE AS ARTICULO_NOMBRE, P.CANTIDAD, "
    "P.PRECIO, P.DESCUENTO "
    "FROM PROMOCIONES_ARTICULOS_REG P INNER JOIN ARTICULOS A ON P.ARTICULO = A.IDARTICULOS "
    "WHERE P.PROMOCION = ? ORDER BY P.IDPROMOCIONESARTICULOS_REG";

const RowErrorLine kOpenError = RowErrorLine::timed("   Error cdsPromociones.Active := True ");

// Client promotions are matched by CODIGO among the exchange rows of one client; the placeholder
// is bound by the parameters merge receives ({IdCliente} in CargarPROMOCIONES).
MergeTable clientPromotionsTable(db::Engine engine) {
    MergeTable t;
    t.table = "PROMOCIONES";
    t.columns = kHeaderColumns;
    t.targetFilter = "CLIENTE_ID = ?";
    t.targetOrder = "IDPROMOCIONES";
    t.key = {kCodigo};
    t.keyTest = idAboveZero(kId);
    // True under the Firebird policy, false under SQLite.
    t.lookupWithoutBlanks = PromotionsPolicy::of(engine).clientLookupWithoutBlanks;
    t.copy = CopyMode::Differing;
    t.rowError = RowErrorLine::timed("   Error dsPromociones.DataSet.Post ");
    t.targetOpenError = kOpenError;
    t.drivesBar = false;
    return t;
}

// Generic promotions are matched by their id among the exchange rows that have no client.
MergeTable genericPromotionsTable(db::Engine engine) {
    const bool shows = PromotionsPolicy::of(engine).genericProgress;
    MergeTable t;
    t.table = "PROMOCIONES";
    t.columns = kHeaderColumns;
    t.targetFilter = "CLIENTE_ID IS NULL";
    t.targetOrder = "IDPROMOCIONES";
    t.key = {kId};
    t.keyTest = idAboveZero(kId);
    t.copy = CopyMode::Differing;
    t.rowError = RowErrorLine::timed("   Error dsPromocionesGenericas.DataSet.Post ");
    t.targetOpenError = kOpenError;
    if (shows)
        t.progressText = [](std::string& label, const Row& r, std::size_t n, std::size_t total) {
            label += "Cargando PROMOCIONES GENÉRICAS -> Código:   ";
            appendLabelText(label, r[kCodigo]);
            label.append("\r\n\r\n").append(51, ' ').append("Registro  Nº: ");
            label.append(std::to_string(n)).append(" de ").append(std::to_string(total));
        };
    // The bar is driven only when progress text is shown, which is the Firebird policy.
    t.drivesBar = shows;
    return t;
}

MergeTable linesTable(const char* table, std::vector<std::string> columns, const char* dataSet) {
    MergeTable t;
    t.table = table;
    // Lines are found by their own id: the exchange lines between the promotion's first and
    // last ERP line are all that a read of the promotion's lines could match. Both engines find
    // them by an index on the line id (SQLite's primary key) instead of scanning the table.
    t.targetFilter = columns.front() + " BETWEEN ? AND ?";
    // The filter must read columns.front() before this move; after it the vector has been moved
    // from.
    t.columns = std::move(columns);
    t.key = {0};
    t.keyTest = idAboveZero(0);
    t.copy = CopyMode::Differing;
    // For "PromocionesArticulosProm" this gives "   Error dsPromocionesArticulosProm.DataSet.Post
    // ".
    t.rowError = RowErrorLine::timed(std::string("   Error ds") + dataSet + ".DataSet.Post ");
    t.targetOpenError = RowErrorLine::timed(std::string("   Error cds") + dataSet + ".Active := True ");
    t.drivesBar = false;
    return t;
}

MergeTable promTable(db::Engine) {
    return linesTable("PROMOCIONES_ARTICULOS_PROM",
                      {"IDPROMOCIONES_ARTICULOS_PROM", "PROMOCION_ID", "ARTICULO_ID", "ARTICULO_CODIGO",
                       "ARTICULO_NOMBRE", "CANTIDAD", "PROPORCIONAL_SN"},
                      "PromocionesArticulosProm");
}

MergeTable regTable(db::Engine) {
    return linesTable("PROMOCIONES_ARTICULOS_REG",
                      {"IDPROMOCIONES_ARTICULOS_REG", "PROMOCION_ID", "ARTICULO_ID", "ARTICULO_CODIGO",
                       "ARTICULO_NOMBRE", "CANTIDAD", "PRECIO", "DESCUENTO"},
                      "PromocionesArticulosReg");
}

// The lowest and highest id of the rows (first column).
std::vector<Value> idRange(const std::vector<Row>& rows) {
    // Rows with a null id are skipped; ids 7, 3 and 9 give {3, 9}, bound to the lines' BETWEEN
    // filter, and rows with no non-null id give {0, 0}.
    long long low = 0, high = 0;
    bool any = false;
    for (const Row& r : rows) {
        if (r[0].isNull()) continue;
        const long long id = r[0].asInt();
        // The first non-null id seeds both bounds through any, so the starting zeros never take
        // part in min or max.
        low = any ? std::min(low, id) : id;
        high = any ? std::max(high, id) : id;
        any = true;
    }
    return {low, high};
}

// A null PROMOCION_ACTIVA_SN or any value other than 1 counts as inactive.
bool active(const Row& r) {
    return !r[kActiva].isNull() && r[kActiva].asInt() == 1;
}

}  // namespace

const PromotionsPolicy& PromotionsPolicy::firebird() {
    static const PromotionsPolicy p{
        .engine = db::Engine::Firebird,
        .clientLookupWithoutBlanks = true,
        .appendsInactive = false,
        .genericProgress = true,
    };
    return p;
}

const PromotionsPolicy& PromotionsPolicy::sqlite() {
    static const PromotionsPolicy p{
        .engine = db::Engine::Sqlite,
        .clientLookupWithoutBlanks = false,
        .appendsInactive = true,
        .genericProgress = false,
    };
    return p;
}

const PromotionsPolicy& PromotionsPolicy::of(db::Engine engine) {
    // Any engine other than Firebird gets the SQLite policy.
    return engine == db::Engine::Firebird ? firebird() : sqlite();
}

std::string Promotions::recuentoSql(const std::string& clientes) {
    // The per-client condition becomes PR.CLIENTE IN (clientes), so the subquery's own parameters
    // stay for the caller to bind.
    return countSql(promocionesServidor("IN (" + clientes + ")"));
}

const Catalogue& Promotions::catalogue() {
    // All three entries share the PromocionesSN switch; only the header entry has a counter, since
    // the lines are not counted.
    static const Catalogue c = {
        {.name = "promotions",
         .switchName = "PromocionesSN",
         .counter = "Promociones",
         .table = "PROMOCIONES",
         .emptying = "DELETE FROM PROMOCIONES",
         .source = kPromocionesServidor,
         .mergeTable = clientPromotionsTable},
        {.name = "promotion-articles",
         .switchName = "PromocionesSN",
         .counter = "",
         .table = "PROMOCIONES_ARTICULOS_PROM",
         .emptying = "DELETE FROM PROMOCIONES_ARTICULOS_PROM",
         .source = kArticulosPromServidor,
         .mergeTable = promTable},
        {.name = "promotion-gifts",
         .switchName = "PromocionesSN",
         .counter = "",
         .table = "PROMOCIONES_ARTICULOS_REG",
         .emptying = "DELETE FROM PROMOCIONES_ARTICULOS_REG",
         .source = kArticulosRegServidor,
         .mergeTable = regTable},
    };
    return c;
}

// The statements and merges of one load, prepared at first use and kept while the
// loaders' exchange transaction is the same one.
struct Promotions::Load {
    std::unique_ptr<db::Transaction> erp;
    std::unique_ptr<db::Statement> cliente, prom, reg;
    // The exchange transaction that codigosCliente and the three mergers were built on.
    const db::Transaction* exchange = nullptr;
    std::unique_ptr<db::Statement> codigosCliente;
    std::unique_ptr<TableMerger> promociones, promLineas, regLineas;
};

Promotions::Promotions(LoaderContext& ctx, db::Engine engine, long long& Reg_Act_Promociones)
    : ctx_(ctx), policy_(PromotionsPolicy::of(engine)), promociones_(Reg_Act_Promociones) {}

Promotions::~Promotions() = default;

Promotions::Load& Promotions::load() {
    if (!load_) load_ = std::make_unique<Load>();
    Load& l = *load_;
    // When renovarLectura returns true the three ERP statements are prepared again on l.erp; its
    // callback clears the statements tied to the earlier read transaction.
    if (ctx_.renovarLectura(l.erp, [&] {
            l.cliente.reset();
            l.prom.reset();
            l.reg.reset();
        })) {
        l.cliente = l.erp->prepare(kPromocionesServidor);
        l.prom = l.erp->prepare(kArticulosPromServidor);
        l.reg = l.erp->prepare(kArticulosRegServidor);
    }
    // The callback clears what was built on the exchange transaction, so codigosCliente and the
    // mergers are rebuilt lazily on the current one.
    ctx_.seguirIntercambio(l.exchange, [&] {
        l.codigosCliente.reset();
        l.promociones.reset();
        l.promLineas.reset();
        l.regLineas.reset();
    });
    return l;
}

MergeResult Promotions::CargarPROMOCIONESGenericas(ports::ProgressOutput* progreso) {
    std::vector<Row> source = ctx_.leerServidor(kPromocionesGenericasServidor);
    // Must be taken before load(), which begins the transaction when none is active; checked
    // afterwards it would always read as active.
    const bool began = !ctx_.exchange.active();
    load();  // begins the exchange transaction when none is active
    if (progreso && policy_.genericProgress) {
        progreso->setPosition(0);
        progreso->setMaximum(static_cast<int>(source.size()));
    }
    MergeResult r;
    {
        // The merger is local rather than kept in Load, and its scope ends before the lines are
        // loaded and the commit.
        TableMerger merger(ctx_.exchange.tx(), policy_.exchange(), genericPromotionsTable(policy_.engine), ctx_.state,
                           ctx_.ports.log, policy_.genericProgress ? progreso : nullptr);
        r = merger.merge(source);
    }
    // Lines follow only when the merge read the target; the filter has no placeholder, so no
    // parameters.
    if (r.targetRead) lines(source, r, "CLIENTE_ID IS NULL", {});
    // Commits only a transaction this call began; otherwise the caller commits.
    if (began) ctx_.exchange.commit();
    return r;
}

MergeResult Promotions::CargarPROMOCIONES(long long IdCliente) {
    Load& l = load();
    l.cliente->execute({IdCliente});
    std::vector<Row> source = l.cliente->fetchAll();
    // An empty read returns an empty result: no counter change and no lines.
    if (source.empty()) return {};

    // A promotion switched off in the ERP reaches a row the tablet has; a new one that is
    // already off is not added where the policy says so.
    if (!policy_.appendsInactive) {
        // The exchange database is queried for codes only when at least one promotion is inactive.
        bool anyInactive = false;
        for (const Row& r : source) anyInactive = anyInactive || !active(r);
        if (anyInactive) {
            if (!l.codigosCliente)
                l.codigosCliente = ctx_.exchange.tx().prepare("SELECT CODIGO FROM PROMOCIONES WHERE CLIENTE_ID = ?");
            l.codigosCliente->execute({IdCliente});
            std::unordered_set<std::string> codigos;
            for (const Row& r : l.codigosCliente->fetchAll()) {
                if (r[0].isNull()) continue;
                codigos.insert(r[0].asText());
                // With the Firebird policy each code is stored both as it is and in its
                // withoutBlanks form, so either form of an ERP code matches.
                if (policy_.clientLookupWithoutBlanks) codigos.insert(withoutBlanks(r[0].asText()));
            }
            std::vector<Row> kept;
            for (Row& r : source) {
                const std::string codigo = r[kCodigo].isNull() ? std::string() : r[kCodigo].asText();
                // Example: an inactive code A that the client already has is kept so the tablet
                // row gets switched off; an inactive code B that is new is dropped.
                if (active(r) || codigos.count(codigo) ||
                    (policy_.clientLookupWithoutBlanks && codigos.count(withoutBlanks(codigo))))
                    kept.push_back(std::move(r));
            }
            source = std::move(kept);
            // Returns an empty result when every promotion was dropped.
            if (source.empty()) return {};
        }
    }

    if (!l.promociones)
        l.promociones =
            std::make_unique<TableMerger>(ctx_.exchange.tx(), policy_.exchange(), clientPromotionsTable(policy_.engine),
                                          ctx_.state, ctx_.ports.log, nullptr);
    MergeResult r = l.promociones->merge(source, {IdCliente});
    // Only written client headers are counted; lines and generic promotions are not.
    promociones_ += static_cast<long long>(r.written);
    if (r.targetRead) lines(source, r, "CLIENTE_ID = ?", {IdCliente});
    return r;
}

MergeResult Promotions::lines(const std::vector<Row>& headers, const MergeResult& headersMerge,
                              const char* headersFilter, const std::vector<Value>& params) {
    // A header that failed takes no lines: only the promotions the exchange database has.
    std::optional<std::unordered_set<long long>> present;
    // Only when a header failed is the exchange database asked which promotions it holds;
    // otherwise every header with a positive id gets its lines.
    if (headersMerge.failed > 0) {
        present.emplace();
        for (const Row& r : ctx_.exchange.tx().query(
                 std::string("SELECT IDPROMOCIONES FROM PROMOCIONES WHERE ") + headersFilter, params))
            if (!r[0].isNull()) present->insert(r[0].asInt());
    }
    MergeResult total;
    for (const Row& h : headers) {
        // Skips null and non-positive ids, the same ids the header key test rejects.
        if (h[kId].isNull() || h[kId].asInt() <= 0) continue;
        const long long id = h[kId].asInt();
        if (present && !present->count(id)) continue;
        // Both line kinds are loaded per header and their results summed.
        total += CargarPROMOCIONES_ARTICULOS_PROM(id);
        total += CargarPROMOCIONES_ARTICULOS_REG(id);
    }
    return total;
}

MergeResult Promotions::CargarPROMOCIONES_ARTICULOS_PROM(long long IdPromocion) {
    Load& l = load();
    l.prom->execute({IdPromocion});
    std::vector<Row> source = l.prom->fetchAll();
    // With no ERP lines the merger is not run, so this call writes nothing for that promotion.
    if (source.empty()) return {};
    if (!l.promLineas)
        l.promLineas = std::make_unique<TableMerger>(ctx_.exchange.tx(), policy_.exchange(), promTable(policy_.engine),
                                                     ctx_.state, ctx_.ports.log, nullptr);
    return l.promLineas->merge(source, idRange(source));
}

MergeResult Promotions::CargarPROMOCIONES_ARTICULOS_REG(long long IdPromocion) {
    Load& l = load();
    l.reg->execute({IdPromocion});
    std::vector<Row> source = l.reg->fetchAll();
    if (source.empty()) return {};
    if (!l.regLineas)
        l.regLineas = std::make_unique<TableMerger>(ctx_.exchange.tx(), policy_.exchange(), regTable(policy_.engine),
                                                    ctx_.state, ctx_.ports.log, nullptr);
    return l.regLineas->merge(source, idRange(source));
}

}  // namespace v5::loaders
