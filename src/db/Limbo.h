#pragma once
// Ending the transactions a two-phase commit left in limbo. A process that dies between
// preparing and committing a transaction across databases leaves it prepared ("in limbo")
// in one or more of them, holding its changes and its locks. Firebird keeps with each
// prepared transaction the list of its participants (database and transaction), in the
// order they are prepared and committed, so every side can be looked up: a transaction is
// committed when another participant committed or all were prepared, and rolled back when
// one never was; never one side committed and the other rolled back. A participant still
// working, or one that cannot be reached, leaves the transaction as it is, to be resolved
// at a later start.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/Firebird.h"

namespace v5::db {

struct TwoPhaseParticipant {
    std::string database;          // as the coordinator attached it: "host:path"
    std::int64_t transaction = 0;  // its number in that database
    bool operator==(const TwoPhaseParticipant&) const = default;
};

// The participants recorded in a prepared transaction's description, in their order;
// empty when the description holds none or cannot be read.
std::vector<TwoPhaseParticipant> parseTransactionDescription(const Bytes& description);

// Whether two connection strings name the same database: the server name compares
// without case, the path exactly.
bool sameDatabase(std::string_view a, std::string_view b);

struct LimboTransaction {
    std::int64_t id = 0;
    std::vector<TwoPhaseParticipant> participants;  // every database, this one included
};

// The transactions in limbo in a database, with their recorded participants.
std::vector<LimboTransaction> findLimbo(FirebirdConnection& conn);

enum class LimboAction { Commit, Rollback, Leave };

// What a transaction in limbo becomes, given the states of the other participants:
// commit when one committed or all are prepared, roll back when one was rolled back (or
// died before preparing), otherwise leave it.
LimboAction decideLimbo(const std::vector<TransactionState>& others);

struct LimboOutcome {
    std::string database;  // the name given to the database (or its connection string)
    std::int64_t transaction = 0;
    LimboAction action = LimboAction::Leave;  // Leave: still in limbo
    std::string reason;                       // why it was left
};

// Resolves the limbo transactions of a set of databases. Each participant is looked up
// among the databases added, else attached through the given function.
class LimboRecovery {
public:
    using Attach = std::function<std::unique_ptr<FirebirdConnection>(const std::string& database)>;

    void add(std::string name, FirebirdConnection& conn);
    void setAttach(Attach attach) { attach_ = std::move(attach); }
    // How long a participant that is still working is waited for.
    void setPatience(int milliseconds) { patienceMs_ = milliseconds; }

    // Every limbo transaction met, and what became of it.
    std::vector<LimboOutcome> resolve();

private:
    struct Known {
        std::string name;
        FirebirdConnection* conn;
    };
    Known* locate(const std::string& database);
    // preparedBefore: the participant comes before the one in limbo in its description.
    TransactionState stateOf(Known& where, std::int64_t transaction, bool preparedBefore);

    std::deque<Known> known_;  // references stay valid as participants are added
    std::vector<std::unique_ptr<FirebirdConnection>> attached_;
    Attach attach_;
    int patienceMs_ = 5000;
};

}  // namespace v5::db
