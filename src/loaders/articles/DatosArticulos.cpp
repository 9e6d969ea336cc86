/*
 * Builds the ERP queries and merge descriptions for article families, articles and general
 * tariffs, and runs them into the exchange database through TableMerger. Each single-table load
 * reads its ERP source through the loader context and opens or joins the exchange transaction. It
 * merges with a MergeTable built for the engine from ArticlesPolicy, keeps what was read, and
 * commits only a transaction it started itself. cargar runs families, articles and tariffs in that
 * order and discards the exchange transaction on any exception. actualizar deletes one article by
 * code and writes it again inside a single transaction.
 */
#include "loaders/articles/DatosArticulos.h"

#include "loaders/KeepLastMessage.h"
#include "loaders/TableMerge.h"

namespace v5::loaders {

using db::Row;
using db::Value;

namespace {

// The articles' columns in query order, with the ERP expression of the joined ones; the
// others are the article's own column of the same name.
struct ArticleColumn {
    const char* name;           // the exchange column, and the alias of the ERP's
    const char* erp = nullptr;  // the ERP expression; none: ARTICULOS' column of the name
};
// The order is load-bearing: the query's select list and the merge's column positions both come
// from this vector, so position 1 is CODIGO, the merge key, and position 2 is NOMBRE, the text
// shown in the progress label.
const std::vector<ArticleColumn> kArticleColumns = {
    {"IDARTICULOS"},
    {"CODIGO"},
    {"NOMBRE"},
    {"FOTO"},
    {"NOMBRELARGO"},
    {"CODIGOEAN"},
    {"PARTNUMBER"},
    {"REFERENCIAPROVEEDOR"},
    {"NUMEROSSERIE"},
    {"LOTES"},
    {"PESOUNIDAD"},
    {"UNIDADESCAJA"},
    {"UNIDADESPAQUETE"},
    {"UNIDADMEDIDAVENTAS"},
    {"OBSERVACIONES"},
    {"DOBLESTOCK"},
    {"CANTIDADMINIMOPEDIDO"},
    {"PAGINACATALOGO"},
    {"MESESGARANTIACOMPRA"},
    {"MESESGARANTIAVENTA"},
    {"ARTICULOSVARIOS"},
    {"OBSERVACIONESCOMPUESTOS"},
    {"AFECTASTOCK"},
    {"PUNTOVERDESN"},
    {"ESARTICULOPUNTOVERDE"},
    {"PUNTOVERDEINCLUIDO"},
    {"PRECIOPUNTOVERDE"},
    {"ARTICULOPUNTOVERDE"},
    {"TIPOARTICULO"},
    {"VOLUMEN"},
    {"GRUPOEMPRESAS"},
    {"IVA_ID", "ARTICULOS.IVA"},
    {"IVA_CODIGO", "TABLAIVA.CODIGO"},
    {"IVA_NOMBRE", "TABLAIVA.NOMBRE"},
    {"IVA_PORCENTAJE", "TABLAIVA.PORCENTAJEIVA"},
    {"IVA_PORCENTAJE_REC", "TABLAIVA.PORCENTAJERECARGO"},
    {"FAMILIA_ID", "ARTICULOS.FAMILIA"},
    {"FAMILIA_CODIGO", "FAMILIASARTICULOS.CODIGO"},
    {"FAMILIA_NOMBRE", "FAMILIASARTICULOS.NOMBRE"},
    {"ENVASEASOCIADO_ID", "ARTICULOS.ENVASEASOCIADO"},
    {"ENVASEASOCIADO_CODIGO", "ENVASES.CODIGO"},
    {"ENVASEASOCIADO_NOMBRE", "ENVASES.NOMBRE"},
    {"GAMA_ID", "ARTICULOS.GAMA"},
    {"GAMA_CODIGO", "GAMAS.CODIGO"},
    {"GAMA_NOMBRE", "GAMAS.NOMBRE"},
    {"MARCA_ID", "ARTICULOS.MARCA"},
    {"MARCA_CODIGO", "MARCAS.CODIGO"},
    {"MARCA_NOMBRE", "MARCAS.NOMBRE"},
    {"LARGO"},
    {"ANCHO"},
    {"ALTO"},
    {"UNIDADES"},
    {"TIPODIMENSIONARTICULO"},
    {"IMAGEN_REDUCIDA_WEB"},
    {"IMAGEN_AMPLIADA_WEB"},
    {"SUBTITULO_WEB"},
    {"OFERTA_WEB"},
    {"NOVEDAD_WEB"},
    {"PVP_OFERTA_WEB"},
    {"FECHA_INICIO_OFERTA_WEB"},
    {"FECHA_FIN_OFERTA_WEB"},
    {"TEXTOTICKET"},
    {"TEXTO_WEB"},
    {"ALCOHOL_PRECIOIMPUESTO"},
    {"ALCOHOL_GRADO"},
    {"ALCOHOL_CAPACIDAD"},
    {"ALCOHOL_TIPO"},
    {"DESTACADOS_WEB"},
    {"SUPEROFERTAS_WEB"},
    {"FORMATO_PRODUCTO"},
    {"TIPOARTICULOENVASE"},
};

// What stands for a classification the article lacks: written for a null from the ERP.
struct Placeholder {
    // The exchange column name, compared by text with each entry of kArticleColumns.
    const char* column;
    // The text written in place of a null from the ERP.
    const char* written;
};
// Only the code and name of the four outer-joined classifications have entries; each name appears
// once, so articlesTable finds at most one placeholder per column.
const std::vector<Placeholder> kPlaceholders = {
    {"FAMILIA_CODIGO", "    "},        {"MARCA_CODIGO", "    "},
    {"GAMA_CODIGO", "    "},           {"ENVASEASOCIADO_CODIGO", "    "},
    {"FAMILIA_NOMBRE", "Sin Familia"}, {"MARCA_NOMBRE", "Sin Marca"},
    {"GAMA_NOMBRE", "Sin Gama"},       {"ENVASEASOCIADO_NOMBRE", "Sin Envase Asociado"},
};

// Matches the tariff query's select list by position: 1 is TARIFA_CODIGO, 4 ARTICULO_CODIGO and 9
// DESDE, the three key columns of tariffsTable, and 3 is ARTICULO_ID, the column its key test
// checks.
const std::vector<std::string> kTariffColumns = {
    "TARIFA_ID",           "TARIFA_CODIGO",   "TARIFA_NOMBRE", "ARTICULO_ID",
    "ARTICULO_CODIGO",     "ARTICULO_NOMBRE", "CLIENTE_ID",    "CLIENTE_CODIGO",
    "CLIENTE_NOMBRE",      "DESDE",           "HASTA",         "PVP",
    "PVP_MAS_IVA",         "DESCUENTO",       "PVP_OFERTA",    "PVP_OFERTA_MAS_IVA",
    "FECHA_INICIO_OFERTA", "FECHA_FIN_OFERTA"};

// Only families flagged for sending are read, ordered by code; the four columns match
// familiesTable's columns by position.
constexpr const char* kFamiliasServidor =
    "SELECT IDFAMILIASARTICULOS, CODIGO, NOMBRE, FOTO FROM FAMILIASARTICULOS WHERE ENVIAR_A_VENDALTA = 1 "
    "ORDER BY CODIGO";

// Joined columns are written as "expression AS name" and the rest as "ARTICULOS.name", so
// IVA_CODIGO gives "TABLAIVA.CODIGO AS IVA_CODIGO" and CODIGO gives "ARTICULOS.CODIGO". The inner
// join on TABLAIVA drops an article with no matching VAT row. The outer joins leave nulls for a
// missing family, container, range or brand, and the placeholders then fill them.
std::string articulosServidor(bool oneCode) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < kArticleColumns.size(); ++i) {
        const auto& c = kArticleColumns[i];
        // No separator before the first column.
        sql += i ? ", " : "";
        sql += c.erp ? std::string(c.erp) + " AS " + c.name : std::string("ARTICULOS.") + c.name;
    }
    sql +=
        " FROM ARTICULOS"
        " INNER JOIN TABLAIVA ON ARTICULOS.IVA = TABLAIVA.IDTABLAIVA"
        " LEFT OUTER JOIN FAMILIASARTICULOS ON ARTICULOS.FAMILIA = FAMILIASARTICULOS.IDFAMILIASARTICULOS"
        " LEFT OUTER JOIN ARTICULOS ENVASES ON ARTICULOS.ENVASEASOCIADO = ENVASES.IDARTICULOS"
        " LEFT OUTER JOIN GAMAS ON ARTICULOS.GAMA = GAMAS.IDGAMAS"
        " LEFT OUTER JOIN MARCAS ON ARTICULOS.MARCA = MARCAS.IDMARCAS"
        " WHERE ARTICULOS.DESCATALOGADO = 0 AND ARTICULOS.ENVIAR_A_VENDALTA = 1";
    // A tablet's code longer than the column is simply not found.
    if (oneCode) sql += " AND ARTICULOS.CODIGO = CAST(? AS VARCHAR(255))";
    // The same order as the merge's targetOrder, CODIGO.
    return sql + " ORDER BY ARTICULOS.CODIGO";
}

// Built once at static initialization; it takes no parameters.
const std::string kArticulosServidor = articulosServidor(false);
// Takes one bound parameter, the article code, and is used only by actualizar.
const std::string kArticuloServidor = articulosServidor(true);

// The VAT percentage comes last and is never copied.
constexpr const char* kTarifasArticulosServidor =
    "SELECT TA.TARIFA AS TARIFA_ID, T.CODIGO AS TARIFA_CODIGO, T.NOMBRE AS TARIFA_NOMBRE, "
    "TA.ARTICULO AS ARTICULO_ID, A.CODIGO AS ARTICULO_CODIGO, A.NOMBRE AS ARTICULO_NOMBRE, "
    "0 AS CLIENTE_ID, CAST(NULL AS VARCHAR(7)) AS CLIENTE_CODIGO, CAST(NULL AS VARCHAR(50)) AS CLIENTE_NOMBRE, "
    "IV.DESDE, IV.HASTA, IV.IMPORTEVENTA AS PVP, IV.IMPORTEVENTACONIVA AS PVP_MAS_IVA, "
    "IV.PORCENTAJEDESCUENTO AS DESCUENTO, IV.IMPORTEOFERTA AS PVP_OFERTA, "
    "IV.IMPORTEOFERTACONIVA AS PVP_OFERTA_MAS_IVA, IV.FECHAINICIOOFERTA AS FECHA_INICIO_OFERTA, "
    "IV.FECHAFINOFERTA AS FECHA_FIN_OFERTA, TABLAIVA.PORCENTAJEIVA "
    "FROM TARIFASARTICULOS TA "
    "INNER JOIN TARIFAS T ON TA.TARIFA = T.IDTARIFAS "
    "INNER JOIN ARTICULOS A ON TA.ARTICULO = A.IDARTICULOS "
    "INNER JOIN TABLAIVA ON A.IVA = TABLAIVA.IDTABLAIVA "
    "INNER JOIN INTERVALOSTARIFASARTICULOS IV ON TA.IDTARIFASARTICULOS = IV.TARIFAARTICULO "
    "LEFT JOIN FAMILIASARTICULOS FA ON A.FAMILIA = FA.IDFAMILIASARTICULOS "
    "WHERE FA.ENVIAR_A_VENDALTA = 1 "
    "ORDER BY TA.ARTICULO, TA.TARIFA, IV.DESDE";

// The label's second line, after two line breaks.
constexpr const char* kRegistroGap = "\r\n\r\n                             Registro  Nº: ";

// The article rule for one column: a null from the ERP writes the column's placeholder, or
// leaves the exchange value. Only a value that would be written differently counts, under
// the engine's rule for strings, so a placeholder or a kept value never rewrites a row.
ColumnRule articleRule(const Placeholder* placeholder) {
    // Without a placeholder the captured value is null and the lambda returns the exchange value t
    // unchanged. With one, the source argument is ignored and the placeholder text is returned, so
    // a null FAMILIA_NOMBRE is written as "Sin Familia".
    const Value written = placeholder ? Value(placeholder->written) : Value{};
    return {.value = [written](const Value& t, const Value&) { return written.isNull() ? t : written; },
            .counts = nullptr,
            .onlyForNull = true};
}

// The key is column 1, CODIGO, and codeNotEmpty(1) rejects a row with an empty code. The second
// lookup without blanks is used only where the engine's policy asks for it.
MergeTable familiesTable(db::Engine engine) {
    const ArticlesPolicy& p = ArticlesPolicy::of(engine);
    MergeTable t;
    t.table = "FAMILIASARTICULOS";
    t.columns = {"IDFAMILIASARTICULOS", "CODIGO", "NOMBRE", "FOTO"};
    t.targetOrder = "CODIGO";
    t.key = {1};
    t.keyTest = codeNotEmpty(1);
    t.lookupWithoutBlanks = p.secondSearchWithoutBlanks;
    t.rowError = RowErrorLine::timed("   Error Cargando FAMILIA: ");
    // The gap is copied into the lambda, so the label reads NOMBRE (r[2]), the engine's gap, then
    // "n de total", for example "... 3 de 40".
    t.progressText = [gap = std::string(p.familyProgressGap)](std::string& label, const Row& r, std::size_t n,
                                                              std::size_t total) {
        label += "Cargando FAMILIA:  ->   ";
        appendLabelText(label, r[2]);
        label.append(gap).append(std::to_string(n)).append(" de ").append(std::to_string(total));
    };
    return t;
}

// Each column gets a rule keyed by its position, with or without a placeholder. Strings are
// compared ignoring blanks on Firebird and exactly on SQLite, as articleRuleIgnoresBlanks says.
MergeTable articlesTable(db::Engine engine) {
    const ArticlesPolicy& p = ArticlesPolicy::of(engine);
    MergeTable t;
    t.table = "ARTICULOS";
    for (std::size_t c = 0; c < kArticleColumns.size(); ++c) {
        const std::string name = kArticleColumns[c].name;
        t.columns.push_back(name);
        const Placeholder* placeholder = nullptr;
        // A linear search by name over eight entries; with unique names the last match is also the
        // only one.
        for (const auto& ph : kPlaceholders)
            if (name == ph.column) placeholder = &ph;
        // The rule's key is the column's position, which is also its position in the ERP query.
        t.columnRules.emplace(c, articleRule(placeholder));
    }
    t.difference = DifferenceRule{.floats = DifferenceRule::Floats::Always,
                                  .strings = p.articleRuleIgnoresBlanks ? DifferenceRule::Strings::IgnoringBlanks
                                                                        : DifferenceRule::Strings::Exact,
                                  .others = DifferenceRule::Others::Always};
    t.targetOrder = "CODIGO";
    t.key = {1};
    t.keyTest = codeNotEmpty(1);
    t.lookupWithoutBlanks = p.secondSearchWithoutBlanks;
    t.rowError = RowErrorLine::timedTitle("   Error CargarArticulos ->");
    t.progressText = [](std::string& label, const Row& r, std::size_t n, std::size_t total) {
        label += "Cargando ARTÍCULO:  ->   ";
        appendLabelText(label, r[2]);
        label.append(kRegistroGap).append(std::to_string(n)).append(" de ").append(std::to_string(total));
    };
    return t;
}

// General tariff rows are found by tariff, article and quantity band, so that every band
// keeps a row of its own.
MergeTable tariffsTable(db::Engine) {
    // The target filter limits the exchange rows the merge sees to the general tariffs, so client
    // price rows in the same table are left out of its view.
    MergeTable t;
    t.table = "TARIFASARTICULOS";
    t.columns = kTariffColumns;
    t.targetFilter = "CLIENTE_ID = 0";
    // The key is tariff code, article code and DESDE, so two bands of one tariff and article
    // differ only by their lower bound.
    t.key = {1, 4, 9};
    // A band whose boundary moved leaves no row of its old boundary beside the new one.
    t.pruneGroup = 2;
    // A source row is accepted only if ARTICULO_ID, column 3, is above zero.
    t.keyTest = idAboveZero(3);
    // A row is written only when its values differ from the exchange row.
    t.copy = CopyMode::Differing;
    t.rowError = RowErrorLine::timed("   Error dsTarifasArticulos.DataSet.Post ");
    t.progressText = [](std::string& label, const Row& r, std::size_t n, std::size_t total) {
        label.append("Cargando TARIFAS ARTICULOS:  --->  Registro  Nº: ")
            .append(std::to_string(n))
            .append(" de ")
            .append(std::to_string(total))
            .append(" -- ");
        // The tariff's name (r[2]) follows the row counter.
        appendLabelText(label, r[2]);
    };
    return t;
}

}  // namespace

// A function-local static, returned by reference, so ArticleLoader's policy_ reference stays valid
// for the program's life.
const ArticlesPolicy& ArticlesPolicy::firebird() {
    static const ArticlesPolicy p{
        .engine = db::Engine::Firebird,
        .secondSearchWithoutBlanks = true,
        .articleRuleIgnoresBlanks = true,
        .showsFamiliesTargetFailure = false,
        .familyProgressGap = kRegistroGap,
        .tariffCountIsProcessed = true,
        .fullUpdateMarksChanges = true,
    };
    return p;
}

const ArticlesPolicy& ArticlesPolicy::sqlite() {
    static const ArticlesPolicy p{
        .engine = db::Engine::Sqlite,
        .secondSearchWithoutBlanks = false,
        .articleRuleIgnoresBlanks = false,
        .showsFamiliesTargetFailure = true,
        .familyProgressGap = "  ---->  Registro  Nº: ",
        .tariffCountIsProcessed = false,
        .fullUpdateMarksChanges = false,
    };
    return p;
}

const ArticlesPolicy& ArticlesPolicy::of(db::Engine engine) {
    // Every engine other than Firebird gets the SQLite policy.
    return engine == db::Engine::Firebird ? firebird() : sqlite();
}

// Each entry ties a data set's switch name, counter label, target table, emptying statement,
// source query, change test and MergeTable builder together. cargar empties the tables through
// this list, and the single-table loads read their change tests from it.
const Catalogue& ArticleLoader::catalogue() {
    static const Catalogue c = {
        {.name = "families",
         .switchName = "FamiliasSN",
         .counter = "Familias",
         .table = "FAMILIASARTICULOS",
         .emptying = "DELETE FROM FAMILIASARTICULOS",
         .source = kFamiliasServidor,
         .changes = {.tables = {"FAMILIASARTICULOS"}},
         .mergeTable = familiesTable},
        {.name = "articles",
         .switchName = "ArticulosSN",
         .counter = "Articulos",
         .table = "ARTICULOS",
         .emptying = "DELETE FROM ARTICULOS",
         .source = kArticulosServidor,
         .changes = {.tables = {"ARTICULOS", "TABLAIVA", "FAMILIASARTICULOS", "ENVASES", "GAMAS", "MARCAS"}},
         .mergeTable = articlesTable},
        // Client prices share the table and stay.
        {.name = "tariffs",
         .switchName = "TarifasArticulosSN",
         .counter = "TarifasArticulos",
         .table = "TARIFASARTICULOS",
         .emptying = "DELETE FROM TARIFASARTICULOS WHERE CLIENTE_ID = 0",
         .source = kTarifasArticulosServidor,
         // A pair is read with all its bands when any changed: the stale-band rule needs them all.
         .changes = {.tables = {"TA", "T", "A", "TABLAIVA", "FA"},
                     .groups = {{.table = "INTERVALOSTARIFASARTICULOS",
                                 .keys = "SELECT CAMBIO.TARIFAARTICULO FROM INTERVALOSTARIFASARTICULOS CAMBIO "
                                         "WHERE CAMBIO.RDB$RECORD_VERSION >= ?",
                                 .joins = "TA.IDTARIFASARTICULOS"}}},
         .mergeTable = tariffsTable},
    };
    return c;
}

void ArticleLoader::CargarArticulos(const std::string& RutaBDAgente, bool ArticulosSN, bool FamiliasSN,
                                    bool TarifasArticulosSN, ports::ProgressOutput& progreso) {
    // Starts with every set off and switches on only the flagged ones; the results cargar returns
    // are dropped here.
    Selection on = Selection::none(catalogue());
    on.set("articles", ArticulosSN).set("families", FamiliasSN).set("tariffs", TarifasArticulosSN);
    cargar(RutaBDAgente, on, progreso);
}

LoadResults ArticleLoader::cargar(const std::string& RutaBDAgente, Selection on, ports::ProgressOutput& progreso) {
    // Both databases are opened before anything is emptied or read.
    ctx_.abrirBDs(policy_.engine, RutaBDAgente);
    LoadResults results;
    try {
        // A full update runs every emptying statement first and then switches every data set on,
        // whatever the caller selected.
        if (ctx_.state.ActualizarTodoSN) {
            std::vector<std::string> vaciado;
            for (const auto& d : catalogue()) vaciado.push_back(d.emptying);
            ctx_.vaciar(vaciado);
            // Only Firebird switches MarcarCambiosSN on for a full update.
            if (policy_.fullUpdateMarksChanges) ctx_.state.MarcarCambiosSN = true;
            on.setAll(true);
        }
        if (on.has("families")) results.push_back({"families", CargarFAMILIASARTICULOS(progreso)});
        if (on.has("articles")) results.push_back({"articles", cargarArticulos(progreso)});
        if (on.has("tariffs")) {
            MergeResult r = Cargar_TARIFASARTICULOS(progreso);
            // The third field is the engine's tariff count: processed rows on Firebird, written
            // rows on SQLite.
            results.push_back({"tariffs", r, tariffCount(r)});
        }
        // A full update loads every table in the emptying's transaction: all or nothing.
        if (ctx_.exchange.active()) ctx_.exchange.commit();
    } catch (...) {
        // The open exchange transaction, emptying included, is dropped before the original
        // exception is rethrown.
        ctx_.exchange.discard();
        throw;
    }
    return results;
}

const DataSet& ArticleLoader::dataSet(const std::string& name) {
    // Dereferences the lookup directly; every call in this file passes one of the three names in
    // catalogue().
    return *findDataSet(catalogue(), name);
}

void ArticleLoader::asegurarServidor() {
    const auto& s = ctx_.datos.sesion;
    // Connects with the session's user, password and server path only when no connection is open;
    // CargarFAMILIASARTICULOS and actualizar call it before reading the ERP.
    if (!ctx_.datos.servidorConectado()) ctx_.datos.AbrirBD_Servidor(s.UsuarioSesion, s.ClaveSesion, s.rutaServidor());
}

MergeResult ArticleLoader::CargarFAMILIASARTICULOS(ports::ProgressOutput& progreso) {
    asegurarServidor();
    auto source = ctx_.readSource("families", kFamiliasServidor, dataSet("families").changes);
    // False when a transaction is already open, as inside a full update; that transaction's owner
    // commits it.
    const bool started = ctx_.exchange.begin();
    MergeResult r;
    {
        // The block ends the merger's life before keepRead and the commit.
        TableMerger merger(ctx_.exchange.tx(), policy_.exchange(), familiesTable(policy_.engine), ctx_.state,
                           ctx_.ports.log, &progreso);
        try {
            r = source.mergeInto(merger);
        } catch (const std::exception& e) {
            // Firebird lets the failure reach the caller. SQLite shows it in a dialog, marks the
            // target as unread, and goes on to keepRead and the commit.
            if (!policy_.showsFamiliesTargetFailure) throw;
            ctx_.ports.dialogs.showMessage(std::string("Error Cargando FAMILIAS ARTICULOS: ") + e.what());
            r.targetRead = false;
        }
    }
    ctx_.keepRead(source, r);
    if (started) ctx_.exchange.commit();
    // Shows the written rows under "Familias".
    ctx_.mostrarRegAct("Familias", r.written);
    return r;
}

MergeResult ArticleLoader::cargarArticulos(ports::ProgressOutput& progreso) {
    MergeResult r;
    {
        // Unlike the family load, any failure here propagates with nothing committed, and the
        // caller or cargar discards the transaction.
        auto source = ctx_.readSource("articles", kArticulosServidor, dataSet("articles").changes);
        const bool started = ctx_.exchange.begin();
        TableMerger merger(ctx_.exchange.tx(), policy_.exchange(), articlesTable(policy_.engine), ctx_.state,
                           ctx_.ports.log, &progreso);
        r = source.mergeInto(merger);
        ctx_.keepRead(source, r);
        if (started) ctx_.exchange.commit();
    }
    ctx_.mostrarRegAct("Articulos", r.written);
    return r;
}

MergeResult ArticleLoader::Cargar_TARIFASARTICULOS(ports::ProgressOutput& progreso) {
    MergeResult r;
    {
        auto source = ctx_.readSource("tariffs", kTarifasArticulosServidor, dataSet("tariffs").changes);
        const bool started = ctx_.exchange.begin();
        TableMerger merger(ctx_.exchange.tx(), policy_.exchange(), tariffsTable(policy_.engine), ctx_.state,
                           ctx_.ports.log, &progreso);
        r = source.mergeInto(merger);
        ctx_.keepRead(source, r);
        if (started) ctx_.exchange.commit();
    }
    // The counter follows tariffCount, so its meaning depends on the engine.
    ctx_.mostrarRegAct("TarifasArticulos", tariffCount(r));
    return r;
}

std::size_t ArticleLoader::tariffCount(const MergeResult& r) const {
    // Firebird reports every processed row and SQLite only the rows written.
    return policy_.tariffCountIsProcessed ? r.processed : r.written;
}

ArticleRefresh ArticleLoader::actualizar(const std::string& RutaBDAgente, const std::string& Codigo,
                                         ports::ProgressOutput& progreso) {
    ctx_.abrirBDs(policy_.engine, RutaBDAgente);
    // The families are refreshed first, committed in their own transaction, so the article's
    // family exists before the article is written.
    CargarFAMILIASARTICULOS(progreso);
    asegurarServidor();

    ArticleRefresh result;
    // The same prefix labels the merger's row errors and a caught exception.
    const RowErrorLine error = RowErrorLine::timed("   Error Cargando ARTÍCULO:  -> ");
    // Wraps the log and keeps its last message, which becomes the refresh's error text when a row
    // fails.
    KeepLastMessage log(ctx_.ports.log, error.text);
    // Its result is not needed: every path below either commits or discards the transaction.
    ctx_.exchange.begin();
    try {
        // The deletes and the new row stand or fall together: the tablet never loses an
        // article that the ERP still sends.
        db::Transaction& tx = ctx_.exchange.tx();
        tx.execute("DELETE FROM ARTICULOS WHERE CODIGO = CAST(? AS VARCHAR(255))", {Codigo});
        tx.execute("DELETE FROM PROMOCIONES_ARTICULOS_PROM WHERE ARTICULO_CODIGO = CAST(? AS VARCHAR(255))", {Codigo});
        tx.execute("DELETE FROM PROMOCIONES_ARTICULOS_REG WHERE ARTICULO_CODIGO = CAST(? AS VARCHAR(255))", {Codigo});
        std::vector<Row> source;
        // The ERP query casts the bound code. Only rows whose CODIGO text equals Codigo exactly
        // are kept, so a near match is treated as not sent.
        for (auto& row : ctx_.leerServidor(kArticuloServidor, {Codigo}))
            if (row[1].asText() == Codigo) source.push_back(std::move(row));
        // Two steps: the deletes, then the write.
        progreso.setMaximum(2);
        progreso.setPosition(1);
        if (!source.empty()) {
            result.found = true;
            MergeTable t = articlesTable(policy_.engine);
            // The code as it is, or without its blanks; the first was just deleted.
            t.targetFilter = "CODIGO = ? OR CODIGO = ?";
            t.rowError = error;
            // No per-row label and no bar driving; the position is set by hand at 1 and 2.
            t.progressText = {};
            t.drivesBar = false;
            TableMerger merger(tx, policy_.exchange(), std::move(t), ctx_.state, log, &progreso);
            // The two values fill the filter's two placeholders, so an exchange row whose code has
            // extra blanks is also found.
            result.merge = merger.merge(source, {Codigo, withoutBlanks(Codigo)});
            // One failed row discards the whole transaction, the deletes included, and returns
            // with ok still false and the last logged message as error.
            if (result.merge.failed > 0) {
                ctx_.exchange.discard();
                result.error = log.last;
                return result;
            }
        }
        // Reached also when the ERP no longer sends the code: the deletes are committed, ok is
        // true and found stays false.
        progreso.setPosition(2);
        ctx_.exchange.commit();
        result.ok = true;
    } catch (const std::exception& e) {
        ctx_.exchange.discard();
        // The exception's text is logged under the refresh's prefix and returned as the error.
        error.write(log, e.what());
        result.error = e.what();
    }
    return result;
}

}  // namespace v5::loaders
