#include "db/Limbo.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <thread>

namespace v5::db {

namespace {

// The items of a transaction description, as the client library writes them on prepare.
constexpr std::uint8_t kDescriptionVersion = 1;
constexpr std::uint8_t kHostSite = 1;
constexpr std::uint8_t kDatabasePath = 2;
constexpr std::uint8_t kTransactionId = 3;

std::string lowerHost(std::string_view s) {
    // "host:path"; a one-letter prefix is a drive ("C:\..."), not a server
    auto colon = s.find(':');
    std::string out(s);
    if (colon == std::string_view::npos || colon < 2) return out;
    for (std::size_t i = 0; i < colon; ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

}  // namespace

std::vector<TwoPhaseParticipant> parseTransactionDescription(const Bytes& d) {
    std::vector<TwoPhaseParticipant> out;
    if (d.empty() || d[0] != kDescriptionVersion) return out;
    std::size_t p = 1;
    TwoPhaseParticipant current;
    bool haveDatabase = false;
    while (p + 2 <= d.size()) {
        std::uint8_t item = d[p];
        std::size_t len = d[p + 1];
        p += 2;
        if (p + len > d.size()) return {};  // cut short: trust none of it
        switch (item) {
            case kHostSite: break;
            case kDatabasePath:
                if (haveDatabase) out.push_back(current);
                current = {std::string(d.begin() + static_cast<std::ptrdiff_t>(p),
                                       d.begin() + static_cast<std::ptrdiff_t>(p + len)),
                           0};
                haveDatabase = true;
                break;
            case kTransactionId: {
                std::uint64_t v = 0;
                for (std::size_t i = 0; i < len && i < 8; ++i) v |= static_cast<std::uint64_t>(d[p + i]) << (8 * i);
                current.transaction = static_cast<std::int64_t>(v);
                break;
            }
            default: break;  // remote site, protocol: not needed here
        }
        p += len;
    }
    if (haveDatabase) out.push_back(current);
    return out;
}

bool sameDatabase(std::string_view a, std::string_view b) {
    return lowerHost(a) == lowerHost(b);
}

std::vector<LimboTransaction> findLimbo(FirebirdConnection& conn) {
    std::vector<LimboTransaction> out;
    for (auto id : conn.limboTransactions()) out.push_back({id, {}});
    if (out.empty()) return out;
    TxOptions o = TxOptions::readCommittedWait();
    o.readOnly = true;
    auto tx = conn.begin(o);
    for (const auto& r : tx->query("SELECT RDB$TRANSACTION_ID, RDB$TRANSACTION_DESCRIPTION FROM RDB$TRANSACTIONS "
                                   "WHERE RDB$TRANSACTION_STATE = 1")) {
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& t) { return t.id == r[0].asInt(); });
        if (it != out.end() && r[1].type() == Value::Type::Blob)
            it->participants = parseTransactionDescription(r[1].asBytes());
    }
    tx->commit();
    return out;
}

LimboAction decideLimbo(const std::vector<TransactionState>& others) {
    if (others.empty()) return LimboAction::Leave;
    auto any = [&](TransactionState s) { return std::find(others.begin(), others.end(), s) != others.end(); };
    // The coordinator commits only after every participant is prepared.
    if (any(TransactionState::Committed)) return LimboAction::Commit;
    if (any(TransactionState::RolledBack)) return LimboAction::Rollback;
    if (any(TransactionState::Active) || any(TransactionState::Unknown)) return LimboAction::Leave;
    return LimboAction::Commit;  // all prepared
}

void LimboRecovery::add(std::string name, FirebirdConnection& conn) {
    known_.push_back({std::move(name), &conn});
}

LimboRecovery::Known* LimboRecovery::locate(const std::string& database) {
    for (auto& k : known_)
        if (sameDatabase(k.conn->database(), database)) return &k;
    if (!attach_) return nullptr;
    try {
        auto conn = attach_(database);
        if (!conn) return nullptr;
        attached_.push_back(std::move(conn));
        known_.push_back({database, attached_.back().get()});
        return &known_.back();
    } catch (const std::exception&) {
        return nullptr;
    }
}

TransactionState LimboRecovery::stateOf(Known& where, std::int64_t transaction, bool preparedBefore) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs_);
    TxOptions readOnly = TxOptions::readCommittedWait();
    readOnly.readOnly = true;
    for (;;) {
        TransactionState s = where.conn->transactionState(transaction);
        if (s == TransactionState::Committed && !preparedBefore) {
            // The server also records as committed a transaction it rolled back by undoing
            // its changes, as it does with one whose process died before it was prepared.
            // Sides are prepared and committed in the order of their description, so one
            // listed after this (still prepared) one can only have committed through a
            // recovery, which leaves its mark in the database.
            auto tx = where.conn->begin(readOnly);
            auto state = tx->scalar("SELECT RDB$TRANSACTION_STATE FROM RDB$TRANSACTIONS WHERE RDB$TRANSACTION_ID = ?",
                                    {transaction});
            tx->commit();
            return !state.isNull() && state.asInt() == 2 ? TransactionState::Committed : TransactionState::RolledBack;
        }
        if (s != TransactionState::Active) return s;
        // Active in the inventory: either still working, or its process died and the
        // server has not rolled it back yet. Without an attachment it can never prepare.
        auto tx = where.conn->begin(readOnly);
        bool alive =
            tx->scalar("SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$TRANSACTION_ID = ?", {transaction}).asInt() > 0;
        tx->commit();
        if (!alive) return TransactionState::RolledBack;
        if (std::chrono::steady_clock::now() >= until) return TransactionState::Active;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::vector<LimboOutcome> LimboRecovery::resolve() {
    std::vector<LimboOutcome> outcomes;
    std::map<std::pair<std::string, std::int64_t>, bool> done;  // (database, transaction) ended here
    // known_ grows while participants are attached: index, not iterators.
    for (std::size_t k = 0; k < known_.size(); ++k) {
        std::vector<LimboTransaction> limbo;
        try {
            limbo = findLimbo(*known_[k].conn);
        } catch (const std::exception& e) {
            outcomes.push_back({known_[k].name, 0, LimboAction::Leave, e.what()});
            continue;
        }
        for (const auto& t : limbo) {
            Known& here = known_[k];
            if (done.count({here.conn->database(), t.id})) continue;
            LimboOutcome outcome{here.name, t.id, LimboAction::Leave, ""};

            // Which recorded participant is this one: by path and number, else by number.
            const auto& ps = t.participants;
            auto self = std::find_if(ps.begin(), ps.end(), [&](const auto& p) {
                return p.transaction == t.id && sameDatabase(p.database, here.conn->database());
            });
            if (self == ps.end() &&
                std::count_if(ps.begin(), ps.end(), [&](const auto& p) { return p.transaction == t.id; }) == 1)
                self = std::find_if(ps.begin(), ps.end(), [&](const auto& p) { return p.transaction == t.id; });
            if (ps.empty() || self == ps.end()) {
                outcome.reason = "no consta con qué otras bases de datos se preparó";
                outcomes.push_back(outcome);
                continue;
            }

            struct Other {
                Known* where;
                std::int64_t transaction;
                TransactionState state;
            };
            std::vector<Other> others;
            std::vector<TransactionState> states;
            for (auto p = ps.begin(); p != ps.end(); ++p) {
                if (p == self) continue;
                Known* where = locate(p->database);
                TransactionState s = TransactionState::Unknown;
                if (where) {
                    try {
                        s = stateOf(*where, p->transaction, p < self);
                    } catch (const std::exception&) {
                        s = TransactionState::Unknown;
                    }
                } else {
                    outcome.reason = "no se puede abrir " + p->database;
                }
                others.push_back({where, p->transaction, s});
                states.push_back(s);
            }
            outcome.action = decideLimbo(states);
            if (outcome.action == LimboAction::Leave) {
                if (outcome.reason.empty())
                    outcome.reason = std::find(states.begin(), states.end(), TransactionState::Active) != states.end()
                                         ? "otra parte de la transacción sigue en curso"
                                         : "no se sabe qué fue de las otras partes";
                outcomes.push_back(outcome);
                continue;
            }

            // The same end on every side still in limbo, this one last: a stop in between
            // leaves this one to be ended alike by the next recovery.
            const bool commit = outcome.action == LimboAction::Commit;
            auto end = [&](FirebirdConnection& conn, std::int64_t id) {
                // Right after its process died, the server may not have let go of it yet.
                std::unique_ptr<Transaction> tx;
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs_);
                while (!tx) {
                    try {
                        tx = conn.reconnect(id);
                    } catch (const DbError&) {
                        if (std::chrono::steady_clock::now() >= until) throw;
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                }
                if (commit)
                    tx->commit();
                else
                    tx->rollback();
                done[{conn.database(), id}] = true;
            };
            try {
                for (auto& o : others) {
                    if (o.state != TransactionState::Limbo) continue;
                    end(*o.where->conn, o.transaction);
                    outcomes.push_back({o.where->name, o.transaction, outcome.action, ""});
                }
                end(*here.conn, t.id);
                outcomes.push_back(outcome);
            } catch (const std::exception& e) {
                outcomes.push_back({here.name, t.id, LimboAction::Leave, e.what()});
            }
        }
    }
    return outcomes;
}

}  // namespace v5::db
