#pragma once
// Promotions for the tablets: the generic ones, loaded once per client load, and each
// client's own, loaded per client, each with its promoted articles
// (PROMOCIONES_ARTICULOS_PROM) and its articles given at a price or discount
// (PROMOCIONES_ARTICULOS_REG). One algorithm for both exchange engines; PromotionsPolicy
// holds what differs. Statements are prepared once per load, each promotion's rows read by
// bound parameters, and everything written in the loaders' exchange transaction.

#include <memory>

#include "db/Database.h"
#include "loaders/DataSet.h"
#include "loaders/EnginePolicy.h"
#include "loaders/LoaderContext.h"
#include "ports/ProgressOutput.h"

namespace v5::loaders {

// The rows of the promotion loads' differences between the two engines.
struct PromotionsPolicy {
    db::Engine engine;
    bool clientLookupWithoutBlanks;  // a client promotion's code is looked up again without its blanks
    bool appendsInactive;            // a client promotion the ERP has switched off is added when new
    bool genericProgress;            // the generic promotions show their progress

    const EnginePolicy& exchange() const { return EnginePolicy::of(engine); }

    static const PromotionsPolicy& firebird();
    static const PromotionsPolicy& sqlite();
    static const PromotionsPolicy& of(db::Engine engine);
};

class Promotions {
public:
    // The counter is the client loader's: each written client promotion adds one.
    Promotions(LoaderContext& ctx, db::Engine engine, long long& Reg_Act_Promociones);
    ~Promotions();
    Promotions(const Promotions&) = delete;
    Promotions& operator=(const Promotions&) = delete;

    // "promotions": the three tables a full update of the clients empties.
    static const Catalogue& catalogue();
    // The client promotions' source counted over a client-id subquery (its parameters bound
    // by the caller), as the record previews count a route.
    static std::string recuentoSql(const std::string& clientes);

    // Every generic promotion and its lines, active or not, by id. Commits when it began
    // the transaction. progreso may be null (no progress shown).
    MergeResult CargarPROMOCIONESGenericas(ports::ProgressOutput* progreso);
    // The client's promotions by code and their lines. Every promotion is read, active or
    // not, so that one switched off in the ERP is switched off on the tablet; one that is
    // new and inactive is added only where the policy says so. Not counted: the lines.
    MergeResult CargarPROMOCIONES(long long IdCliente);
    // The lines of one promotion, by their own ids.
    MergeResult CargarPROMOCIONES_ARTICULOS_PROM(long long IdPromocion);
    MergeResult CargarPROMOCIONES_ARTICULOS_REG(long long IdPromocion);

    const PromotionsPolicy& policy() const { return policy_; }

private:
    struct Load;
    Load& load();
    // The lines of the promotions whose header is in the exchange database.
    MergeResult lines(const std::vector<db::Row>& headers, const MergeResult& headersMerge, const char* headersFilter,
                      const std::vector<db::Value>& params);

    LoaderContext& ctx_;
    const PromotionsPolicy& policy_;
    long long& promociones_;
    std::unique_ptr<Load> load_;
};

}  // namespace v5::loaders
