#include "intake/Unit.h"

#include <cctype>

namespace v5::intake {

Unit::Unit(db::FirebirdConnection& erp, db::FirebirdConnection& exchange) : erp_(erp), exchange_(exchange) {}

Unit::Unit(db::FirebirdConnection& erp) : erp_(erp), exchange_(erp), single_(true) {}

Unit::~Unit() {
    rollback();
    discard();
}

namespace {

// How long the exchange side waits for a row a tablet holds: a tablet's own commit is
// waited for, a tablet that died holding the row costs one failed attempt, not the service.
constexpr int kExchangeLockSeconds = 2;

}  // namespace

void Unit::begin() {
    if (!tx_) {
        // As the order import's own ERP transaction: snapshot, waiting on locks. The ERP
        // goes first, so that the unit's procedures and generators are the ERP's.
        db::TxOptions exchangeSide = db::TxOptions::snapshotWait();
        exchangeSide.lockTimeout = kExchangeLockSeconds;
        tx_ = single_ ? erp_.begin(db::TxOptions::snapshotWait())
                      : erp_.beginAcross(exchange_, db::TxOptions::snapshotWait(), exchangeSide);
    } else if (!tx_->active()) {
        tx_->start();
    }
}

db::Transaction& Unit::tx() {
    if (!active()) throw std::logic_error("no unit is going on");
    return *tx_;
}

db::Statement& Unit::run(Cache& cache, db::FirebirdConnection& conn, std::string_view sql,
                         const std::vector<db::Value>& params) {
    auto it = cache.find(sql);
    if (it == cache.end()) it = cache.emplace(std::string(sql), db::prepareOn(tx(), conn, sql)).first;
    changed_ = it->second->execute(params);
    return *it->second;
}

db::Statement& Unit::erp(std::string_view sql, const std::vector<db::Value>& params) {
    return run(erpStatements_, erp_, sql, params);
}

db::Statement& Unit::exchange(std::string_view sql, const std::vector<db::Value>& params) {
    return run(exchangeStatements_, exchange_, sql, params);
}

loaders::ErpProcedure& Unit::procedure(std::string_view name) {
    auto it = procedures_.find(name);
    if (it == procedures_.end())
        it = procedures_.emplace(std::string(name), std::make_unique<loaders::ErpProcedure>(tx(), name)).first;
    return *it->second;
}

std::int64_t Unit::nextId(std::string_view generator) {
    // Prepared once per generator like the unit's other statements: a statement prepared
    // afresh for every new row cost more than the row's own insert.
    for (char c : generator)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            throw std::invalid_argument("invalid generator name '" + std::string(generator) + "'");
    auto& st = erp("SELECT GEN_ID(" + std::string(generator) + ", 1) FROM RDB$DATABASE");
    if (!st.next()) throw std::logic_error("no value from generator " + std::string(generator));
    const std::int64_t id = st.value(0).asInt();
    st.close();
    return id;
}

void Unit::savepoint(std::string_view name) {
    erp("SAVEPOINT " + std::string(name));
}

void Unit::undoTo(std::string_view name) {
    erp("ROLLBACK TO SAVEPOINT " + std::string(name));
}

void Unit::release(std::string_view name) {
    erp("RELEASE SAVEPOINT " + std::string(name));
}

void Unit::commit() {
    db::Transaction& t = tx();
    if (single_) {
        t.commit();
        return;
    }
    db::prepareCommit(t);
    try {
        t.commit();
    } catch (const std::exception& e) {
        db::abandonPrepared(t);
        discard();
        throw UnitInDoubt(e.what());
    }
}

void Unit::rollback() noexcept {
    try {
        if (active()) tx_->rollback();
    } catch (...) {
        // The connection is likely gone: the server rolls back what was not prepared, and
        // what was is ended by the limbo recovery. Start afresh next time.
        discard();
    }
}

void Unit::discard() noexcept {
    // Statements and procedures before the transaction they were prepared in.
    procedures_.clear();
    erpStatements_.clear();
    exchangeStatements_.clear();
    try {
        tx_.reset();
    } catch (...) {}
}

}  // namespace v5::intake
