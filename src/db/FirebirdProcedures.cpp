// Firebird stored procedures called by parameter name.
#include <algorithm>

#include "db/FirebirdInternal.h"
#include "util/Text.h"

namespace v5::db {

namespace {

// Returns a procedure's parameter lists, read from the system tables on first use and cached on
// the transaction's primary attachment, so each attachment keeps its own cache. Procedure type 1
// marks a selectable procedure; parameter type 0 is an input and any other an output. Rows come
// ordered by type and then position, so each list is in declaration order, and names lose the
// trailing blanks their CHAR column pads them with.
std::shared_ptr<const ProcedureInfo> procedureInfo(Transaction& tx, const std::string& name) {
    auto* ft = dynamic_cast<fb::FbTransaction*>(&tx);
    if (!ft) throw DbError("stored procedures need a Firebird transaction");
    auto& cache = ft->primary()->procedures;
    if (auto it = cache.find(name); it != cache.end()) return it->second;

    auto head = tx.query("SELECT RDB$PROCEDURE_TYPE FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?", {name});
    if (head.empty()) throw DbError("the procedure " + name + " does not exist");
    auto info = std::make_shared<ProcedureInfo>();
    info->selectable = head[0][0].asInt() == 1;
    for (const auto& r : tx.query("SELECT RDB$PARAMETER_NAME, RDB$PARAMETER_TYPE FROM RDB$PROCEDURE_PARAMETERS "
                                  "WHERE RDB$PROCEDURE_NAME = ? ORDER BY RDB$PARAMETER_TYPE, RDB$PARAMETER_NUMBER",
                                  {name}))
        (r[1].asInt() == 0 ? info->inputs : info->outputs).push_back(util::trimmedTrailingSpaces(r[0].asText()));
    cache[name] = info;
    return info;
}

}  // namespace

// The name is upper-cased and must be a plain identifier because it is spliced into SQL text;
// every input starts as null.
StoredProcedure::StoredProcedure(Transaction& tx, std::string_view name) : tx_(tx), name_(fb::upper(name)) {
    if (!fb::plainIdentifier(name_)) throw DbError("invalid procedure name '" + std::string(name) + "'");
    info_ = procedureInfo(tx, name_);
    inputs_.assign(info_->inputs.size(), Value{});
}

StoredProcedure::~StoredProcedure() = default;

bool StoredProcedure::selectable() const {
    return info_->selectable;
}
const std::vector<std::string>& StoredProcedure::inputNames() const {
    return info_->inputs;
}
const std::vector<std::string>& StoredProcedure::outputNames() const {
    return info_->outputs;
}

std::size_t StoredProcedure::inputIndex(std::string_view param) const {
    std::size_t i = findColumn(info_->inputs, param);
    if (i == std::string::npos)
        throw DbError("the procedure " + name_ + " has no input parameter " + std::string(param));
    return i;
}

StoredProcedure& StoredProcedure::set(std::string_view param, const Value& value) {
    inputs_[inputIndex(param)] = value;
    return *this;
}

// Resets every input to null but keeps the prepared statement.
void StoredProcedure::clear() {
    std::fill(inputs_.begin(), inputs_.end(), Value{});
}

void StoredProcedure::execute() {
    if (!stmt_) {
        // Prepared on first run and reused: with two inputs the text is "SELECT * FROM P(?, ?)" or
        // "EXECUTE PROCEDURE P(?, ?)", and without inputs it has no parentheses.
        std::string sql = info_->selectable ? "SELECT * FROM " + name_ : "EXECUTE PROCEDURE " + name_;
        if (!inputs_.empty()) {
            sql += "(";
            for (std::size_t i = 0; i < inputs_.size(); ++i) sql += i ? ", ?" : "?";
            sql += ")";
        }
        stmt_ = tx_.prepare(sql);
    }
    stmt_->execute(inputs_);
    fetchedOne_ = false;
    // An executable procedure returns at most one row; it is fetched now so that next() can report
    // it once.
    if (!info_->selectable && !info_->outputs.empty()) fetchedOne_ = stmt_->next();
}

bool StoredProcedure::next() {
    if (!stmt_) throw DbError("the procedure " + name_ + " has not been run");
    // Executable: true once after a run that produced a row, false after that.
    if (!info_->selectable) {
        bool had = fetchedOne_;
        fetchedOne_ = false;
        return had;
    }
    return stmt_->next();
}

const Value& StoredProcedure::get(std::string_view output) const {
    if (!stmt_) throw DbError("the procedure " + name_ + " has not been run");
    // Looks the output up by name in the procedure's list, relying on the statement's columns
    // being the outputs in that same order.
    std::size_t i = findColumn(info_->outputs, output);
    if (i == std::string::npos)
        throw DbError("the procedure " + name_ + " has no output parameter " + std::string(output));
    return stmt_->value(i);
}

Statement& StoredProcedure::statement() {
    if (!stmt_) throw DbError("the procedure " + name_ + " has not been run");
    return *stmt_;
}

}  // namespace v5::db
