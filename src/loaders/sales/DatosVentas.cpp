/*
 * Copies the ERP document series that serve sales orders into the exchange SERIESDOCUMENTOS table,
 * with each series' delivery-note counter as CONTADOR. CargarSERIESDOCUMENTOS reads every such ERP
 * row, merges them by code in the exchange transaction, commits only a transaction it began and
 * shows the written count. The engine's SalesPolicy changes only when a difference counts.
 */
#include "loaders/sales/DatosVentas.h"

#include "loaders/TableMerge.h"

namespace v5::loaders {

namespace {

// The counter that reaches the tablet is the ERP series' delivery-note counter.
constexpr const char* kSeriesServidor =
    "SELECT IDSERIESDOCUMENTOS, CODIGO, NOMBRE, ALBARANVENTA AS CONTADOR, DOCUMENTOINTERNO "
    "FROM SERIESDOCUMENTOS WHERE PEDIDOVENTASN = 1";

MergeTable seriesTable(db::Engine engine) {
    MergeTable t;
    t.table = "SERIESDOCUMENTOS";
    t.columns = {"IDSERIESDOCUMENTOS", "CODIGO", "NOMBRE", "CONTADOR", "DOCUMENTOINTERNO"};
    // Rows are matched by CODIGO (column 1), while the key test requires the id in column 0 to be
    // above zero.
    t.key = {1};
    t.keyTest = idAboveZero(0);
    t.copy = CopyMode::Differing;
    // Under Firebird, floats and other values always count as different and strings are compared
    // ignoring blanks; under SQLite every difference counts.
    t.difference = (engine == db::Engine::Firebird ? SalesPolicy::firebird() : SalesPolicy::sqlite()).seriesRule;
    t.rowError = RowErrorLine::titled("Error Cargando SERIESDOCUMENTOS: ");
    t.targetOpenError = RowErrorLine::titled("Error al abrir SERIESDOCUMENTOS: ");
    return t;
}

}  // namespace

const Catalogue& SalesLoader::catalogue() {
    static const Catalogue c = {
        {.name = "SERIESDOCUMENTOS",
         .switchName = "SeriesSN",
         .counter = "SeriesDocumentos",
         .table = "SERIESDOCUMENTOS",
         .emptying = "DELETE FROM SERIESDOCUMENTOS",
         .source = kSeriesServidor,
         .mergeTable = seriesTable},
    };
    return c;
}

const SalesPolicy& SalesPolicy::firebird() {
    static const SalesPolicy p{
        .exchange = EnginePolicy::firebird(),
        .seriesRule = {.floats = DifferenceRule::Floats::Always,
                       .strings = DifferenceRule::Strings::IgnoringBlanks,
                       .others = DifferenceRule::Others::Always},
    };
    return p;
}

const SalesPolicy& SalesPolicy::sqlite() {
    static const SalesPolicy p{.exchange = EnginePolicy::sqlite(), .seriesRule = DifferenceRule::every()};
    return p;
}

MergeResult SalesLoader::CargarSERIESDOCUMENTOS() {
    auto source = ctx_.leerServidor(kSeriesServidor);
    // begin() reports whether it started the transaction, and only then does this call commit.
    bool started = ctx_.exchange.begin();
    TableMerger merger(ctx_.exchange.tx(), policy_.exchange, seriesTable(policy_.exchange.engine), ctx_.state,
                       ctx_.ports.log, nullptr);
    MergeResult r = merger.merge(source);
    if (started) ctx_.exchange.commit();
    // Shown under "SeriesDocumentos", the same name as the catalogue entry's counter.
    ctx_.mostrarRegAct("SeriesDocumentos", r.written);
    return r;
}

}  // namespace v5::loaders
