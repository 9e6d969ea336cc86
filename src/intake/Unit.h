#pragma once
// One unit of work on the ERP and the current agent's exchange database: everything it
// writes in both is committed together, in two phases, or not at all. An order (or a new
// client) is in the ERP once and gone from the tablet's side, or neither. Statements and
// procedures are prepared once and stay usable from one unit to the next.
//
// A unit on the ERP alone serves records staged in the ERP itself (the other tablet
// product's staging tables): one transaction, committed in one phase, its staging side
// the ERP.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/Firebird.h"
#include "loaders/ErpProcedure.h"

namespace v5::intake {

// The second phase failed after every side was prepared: some side may have committed.
// Nothing is rolled back; what stayed prepared is in limbo until the limbo recovery
// (at the next start) ends it alike everywhere.
class UnitInDoubt : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Unit {
public:
    Unit(db::FirebirdConnection& erp, db::FirebirdConnection& exchange);
    explicit Unit(db::FirebirdConnection& erp);  // staging side: the ERP itself
    ~Unit();
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    void begin();  // a new unit unless one is going on
    bool active() const { return tx_ && tx_->active(); }

    // Prepared statements of either side, kept by their text; the parameters are bound
    // and the statement run (a query opens its rows).
    db::Statement& erp(std::string_view sql, const std::vector<db::Value>& params = {});
    db::Statement& exchange(std::string_view sql, const std::vector<db::Value>& params = {});
    // The side the records are staged on: the exchange database, or the ERP itself.
    db::Statement& staging(std::string_view sql, const std::vector<db::Value>& params = {}) {
        return exchange(sql, params);
    }
    std::uint64_t changed() const { return changed_; }  // rows the last statement changed
    // An ERP procedure, kept by name; its inputs stay as the last call left them.
    loaders::ErpProcedure& procedure(std::string_view name);
    // Next value of an ERP generator.
    std::int64_t nextId(std::string_view generator);

    // Savepoints on the ERP side.
    void savepoint(std::string_view name);
    void undoTo(std::string_view name);
    void release(std::string_view name);

    // Both databases, in two phases. A failure of the first phase commits nothing (the
    // caller rolls back); a failure of the second throws UnitInDoubt. On the ERP alone,
    // one phase.
    void commit();
    void rollback() noexcept;

private:
    using Cache = std::map<std::string, std::unique_ptr<db::Statement>, std::less<>>;
    db::Transaction& tx();
    db::Statement& run(Cache& cache, db::FirebirdConnection& conn, std::string_view sql,
                       const std::vector<db::Value>& params);
    void discard() noexcept;

    db::FirebirdConnection& erp_;
    db::FirebirdConnection& exchange_;
    bool single_ = false;  // the ERP alone
    std::unique_ptr<db::Transaction> tx_;
    Cache erpStatements_, exchangeStatements_;
    std::map<std::string, std::unique_ptr<loaders::ErpProcedure>, std::less<>> procedures_;
    std::uint64_t changed_ = 0;
};

}  // namespace v5::intake
