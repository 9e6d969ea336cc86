#pragma once
// The sales data modules. For now only the document-series step of the master data load.

#include "loaders/DataSet.h"
#include "loaders/EnginePolicy.h"
#include "loaders/LoaderContext.h"

namespace v5::loaders {

// What TDatosVentas and TDatosVentasSQLite do differently.
struct SalesPolicy {
    const EnginePolicy& exchange;
    // Document series: Firebird ignores blanks in strings, every other difference counts.
    DifferenceRule seriesRule;

    static const SalesPolicy& firebird();
    static const SalesPolicy& sqlite();
};

class SalesLoader {
public:
    SalesLoader(LoaderContext& ctx, const SalesPolicy& policy) : ctx_(ctx), policy_(policy) {}
    virtual ~SalesLoader() = default;

    // The data sets of the sales module.
    static const Catalogue& catalogue();

    // The ERP series that take orders, merged by code into SERIESDOCUMENTOS, copying only
    // the differing columns; commits when it started the transaction.
    MergeResult CargarSERIESDOCUMENTOS();

    const SalesPolicy& policy() const { return policy_; }

protected:
    LoaderContext& ctx_;
    const SalesPolicy& policy_;
};

class TDatosVentas : public SalesLoader {
public:
    explicit TDatosVentas(LoaderContext& ctx) : SalesLoader(ctx, SalesPolicy::firebird()) {}
};

class TDatosVentasSQLite : public SalesLoader {
public:
    explicit TDatosVentasSQLite(LoaderContext& ctx) : SalesLoader(ctx, SalesPolicy::sqlite()) {}
};

}  // namespace v5::loaders
