#include "loaders/sales/DatosVentas.h"

#include "loaders/TableMerge.h"

namespace v5::loaders {

namespace {

// The counter that reaches the tablet is the ERP series' delivery-note counter.
constexpr const char* kSeriesServidor =
    "SELECT IDSERIESDOCUMENTOS, CODIGO, NOMBRE, ALBARANVENTA AS CONTADOR, DOCUMENTOINTERNO "
    "FROM SERIESDOCUMENTOS WHERE PEDIDOVENTASN = 1";

}  // namespace

const SalesPolicy& SalesPolicy::firebird() {
    static const SalesPolicy p{
        EnginePolicy::firebird(),
        {DifferenceRule::Floats::Always, DifferenceRule::Strings::IgnoringBlanks, DifferenceRule::Others::Always}};
    return p;
}

const SalesPolicy& SalesPolicy::sqlite() {
    static const SalesPolicy p{EnginePolicy::sqlite(), DifferenceRule::every()};
    return p;
}

void SalesLoader::CargarSERIESDOCUMENTOS() {
    MergeTable t;
    t.table = "SERIESDOCUMENTOS";
    t.columns = {"IDSERIESDOCUMENTOS", "CODIGO", "NOMBRE", "CONTADOR", "DOCUMENTOINTERNO"};
    t.key = {1};
    t.keyTest = idAboveZero(0);
    t.copy = CopyMode::Differing;
    t.difference = policy_.seriesRule;
    t.rowError = RowErrorLine::titled("Error Cargando SERIESDOCUMENTOS: ");
    t.targetOpenError = RowErrorLine::titled("Error al abrir SERIESDOCUMENTOS: ");

    auto source = ctx_.leerServidor(kSeriesServidor);
    bool started = ctx_.exchange.begin();
    TableMerger merger(ctx_.exchange.tx(), policy_.exchange, std::move(t), ctx_.state, ctx_.ports.log, nullptr);
    MergeResult r = merger.merge(source);
    if (started) ctx_.exchange.commit();
    ctx_.mostrarRegAct("SeriesDocumentos", r.written);
}

}  // namespace v5::loaders
