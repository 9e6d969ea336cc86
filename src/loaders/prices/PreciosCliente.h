#pragma once
// A client's own prices, loaded once per client by the client load: the special article
// prices (TARIFASARTICULOS rows with the client's id), priced by the ERP's own price
// routine for today, and the special conditions for whole article families
// (TARIFASFAMILIAS). One algorithm for both exchange engines; PricesPolicy holds what
// differs. The statements of a load are prepared once, each client's ERP rows read by bound
// parameters, and the exchange rows of every client read once per load (their keys hold the
// client); everything is written in the loaders' exchange transaction, which the caller
// commits. One object serves one load.

#include <memory>

#include "db/Database.h"
#include "loaders/DataSet.h"
#include "loaders/EnginePolicy.h"
#include "loaders/LoaderContext.h"

namespace v5::loaders {

// The rows of the client price loads' differences between the two engines.
struct PricesPolicy {
    db::Engine engine;
    bool showsSourceFailure;    // special prices the ERP cannot give are shown and the client goes on
    DifferenceRule familyRule;  // when a difference in a family condition counts

    const EnginePolicy& exchange() const { return EnginePolicy::of(engine); }

    static const PricesPolicy& firebird();
    static const PricesPolicy& sqlite();
    static const PricesPolicy& of(db::Engine engine);
};

// The ERP's price routine.
inline constexpr const char* kProcedimientoPrecio = "PRBUSCARPRECIOVENTA";

class ClientPrices {
public:
    // The counters are the client loader's: each written row adds one.
    ClientPrices(LoaderContext& ctx, db::Engine engine, long long& Reg_Act_PreciosEspArticulos,
                 long long& Reg_Act_PreciosEspFamilias);
    ~ClientPrices();
    ClientPrices(const ClientPrices&) = delete;
    ClientPrices& operator=(const ClientPrices&) = delete;

    // "special-prices" and "family-prices", with the full update's emptying.
    static const Catalogue& catalogue();
    // The special article prices' and the family conditions' sources counted over a
    // client-id subquery (its parameters bound by the caller), as the record previews count a route.
    static std::string recuentoArticulosSql(const std::string& clientes);
    static std::string recuentoFamiliasSql(const std::string& clientes);

    // The client's special article prices, one row per article and tariff, with the price
    // and discount the ERP's routine gives today and that price with VAT (unrounded).
    MergeResult CargarTARIFASARTICULOS(long long IdCliente);
    // The client's special conditions for article families, by family.
    MergeResult CargarPreciosEspeciales(long long Id_cliente);

    const PricesPolicy& policy() const { return policy_; }

private:
    struct Load;
    Load& load();

    LoaderContext& ctx_;
    const PricesPolicy& policy_;
    long long& articulos_;
    long long& familias_;
    std::unique_ptr<Load> load_;
};

}  // namespace v5::loaders
