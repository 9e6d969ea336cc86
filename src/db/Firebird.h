#pragma once
// Firebird back end over the Firebird 3 OO API: SQL dialect 1, no connection character set,
// text converted between UTF-8 and Windows-1252 at this boundary.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Database.h"

namespace v5::db {

namespace fb {
struct AttachmentState;
}

// What the database's transaction inventory says of one transaction.
enum class TransactionState { Active, Limbo, Committed, RolledBack, Unknown };

struct FirebirdParams {
    std::string database;  // "localhost:/path/file.fdb", an alias, or a plain path (embedded)
    std::string user;
    std::string password;
    std::string role;
};

class FirebirdConnection : public Connection {
public:
    static std::unique_ptr<FirebirdConnection> attach(const FirebirdParams& params);
    // Creates a new database (dialect 1, character set NONE) and stays attached to it.
    static std::unique_ptr<FirebirdConnection> create(const FirebirdParams& params, int pageSize = 16384);
    ~FirebirdConnection() override;

    Engine engine() const override { return Engine::Firebird; }
    std::unique_ptr<Transaction> begin(const TxOptions& options = {}) override;

    // Transaction spanning this and another attachment, committed in two phases, the other
    // side with its own options when given. Statements for either database are prepared
    // with prepareOn().
    std::unique_ptr<Transaction> beginAcross(FirebirdConnection& other, const TxOptions& options = {},
                                             std::optional<TxOptions> otherOptions = std::nullopt);

    // Two-phase commit recovery: the transactions prepared and never ended (in limbo), the
    // state of any transaction, and a limbo transaction taken over so that commit() or
    // rollback() ends it.
    std::vector<std::int64_t> limboTransactions();
    TransactionState transactionState(std::int64_t id);
    std::unique_ptr<Transaction> reconnect(std::int64_t id);

    void dropDatabase();  // drops the attached database and detaches
    void detach();
    bool attached() const;
    const std::string& database() const { return database_; }

    std::shared_ptr<fb::AttachmentState> state() const { return state_; }

private:
    explicit FirebirdConnection(std::shared_ptr<fb::AttachmentState> state, std::string database);
    std::shared_ptr<fb::AttachmentState> state_;
    std::string database_;
};

// Prepares a statement on one attachment of a (possibly multi-database) transaction.
std::unique_ptr<Statement> prepareOn(Transaction& tx, FirebirdConnection& conn, std::string_view sql);

// First phase of a two-phase commit: every database the transaction spans is prepared
// (Firebird records the participants in each); commit() or rollback() ends it. A process
// that ends in between leaves it in limbo.
void prepareCommit(Transaction& tx);

// Lets go of a transaction without ending it, once its second phase has failed: what is
// still prepared stays in limbo, for the limbo recovery to end alike everywhere.
void abandonPrepared(Transaction& tx);

// Whether a failure is a row another transaction holds (or changed and committed since
// this snapshot began): waiting ran out, no-wait, deadlock or update conflict.
bool isLockConflict(const std::exception& e);

// Next value of a generator (sequence); the name must be a plain identifier.
std::int64_t nextGeneratorValue(Transaction& tx, std::string_view generator, std::int64_t step = 1);

// A stored procedure called by parameter names. The parameter lists are read once from the
// system tables and cached per attachment; a name the procedure lacks is an error.
class StoredProcedure {
public:
    StoredProcedure(Transaction& tx, std::string_view name);
    ~StoredProcedure();

    const std::string& name() const { return name_; }
    bool selectable() const;
    const std::vector<std::string>& inputNames() const;
    const std::vector<std::string>& outputNames() const;

    // Unset inputs are passed as null. Values stay set between executions.
    StoredProcedure& set(std::string_view param, const Value& value);
    void clear();

    // Executable procedure: runs it, the outputs are read with get().
    // Selectable procedure: opens it, rows come from next() and get().
    void execute();
    bool next();
    const Value& get(std::string_view output) const;
    Statement& statement();

private:
    std::size_t inputIndex(std::string_view param) const;
    Transaction& tx_;
    std::string name_;
    std::shared_ptr<const struct ProcedureInfo> info_;
    std::vector<Value> inputs_;
    std::unique_ptr<Statement> stmt_;
    bool fetchedOne_ = false;
};

struct ProcedureInfo {
    bool selectable = false;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};

}  // namespace v5::db
