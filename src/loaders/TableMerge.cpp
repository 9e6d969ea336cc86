/*
 * Merges an ERP data set into one exchange table. readTarget loads the table's rows, all or with
 * mergeChanges only those the source's keys name, into stores sharing one row number: values in
 * targetValues_, the locator in locators_, flags in states_ and a key-hash index. mergeRow finds
 * each taking source row, compares it under the difference and column rules, writes the new values
 * into the stores and queues the write; flush() matches outcomes by tag, keeps returned locators
 * and undoes failed writes. With a prune group, stale rows of the groups sent are deleted last.
 */
#include "loaders/TableMerge.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <type_traits>

#include "util/Text.h"

namespace v5::loaders {

// "cambios" when nothing was read whole, "completa" when no changes were read, "mixta" when both
// were; the reason follows in brackets when some was read whole, and nothing at all is given when
// nothing was read.
std::string readText(const ReadFigures& r) {
    if (!r.any()) return {};
    std::string path = r.whole == 0 ? "cambios" : r.changes == 0 ? "completa" : "mixta";
    if (r.whole > 0 && !r.why.empty()) path += " (" + r.why + ")";
    return path + ", " + std::to_string(r.rows) + " leídas";
}

using db::Row;
using db::Value;

// planRows leaves out a row these reject: a null or empty code, or an id not above zero.
KeyTest codeNotEmpty(std::size_t column) {
    return [column](const Row& r) { return !r[column].isNull() && !r[column].asText().empty(); };
}

KeyTest idAboveZero(std::size_t column) {
    return [column](const Row& r) { return !r[column].isNull() && r[column].asInt() > 0; };
}

void RowErrorLine::write(ports::ActivityLog& log, const std::string& message) const {
    switch (form) {
        case Form::Titled: log.add(text, message); break;
        case Form::Timed: log.add(ports::nowText() + text + message, ""); break;
        case Form::TimedTitle: log.add(ports::nowText() + text, message); break;
    }
}

// Applies only to a null from the source and gives back the target's value, so an existing row
// shows no difference there; for a new row it gives null, which mergeRow then handles as an
// insert's null.
ColumnRule ColumnRule::keepWhenSourceNull() {
    return {.value = [](const Value& target, const Value&) { return target; }, .counts = nullptr, .onlyForNull = true};
}

void appendLabelText(std::string& label, const Value& value) {
    if (value.type() == Value::Type::Text)
        label += value.textRef();
    else if (!value.isNull())
        label += value.asText();
}

// "Registro " for row 3 of 10 gives "Registro 3 de 10"; the row itself is not used.
ProgressText registroText(std::string prefix) {
    return [prefix = std::move(prefix)](std::string& label, const Row&, std::size_t number, std::size_t total) {
        label.append(prefix).append(std::to_string(number)).append(" de ").append(std::to_string(total));
    };
}

namespace {

std::string upperCase(std::string text) {
    for (auto& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// The value a column's default gives a new row, when the default is a plain literal.
// Firebird keeps the clause ("DEFAULT 0.0"), SQLite the expression alone.
std::optional<Value> literalDefault(const std::string& declared) {
    // An optional DEFAULT keyword and enclosing parentheses are stripped: "DEFAULT 0.0" gives 0.0,
    // "('A''B')" the text A'B, "DEFAULT NULL" a null Value. nullopt, unlike a null Value, means no
    // literal, as for CURRENT_TIMESTAMP or "12abc", since a number must parse to the end.
    std::string text(util::trimmedWhitespace(declared));
    if (upperCase(text.substr(0, 8)) == "DEFAULT " || upperCase(text.substr(0, 8)) == "DEFAULT\t")
        text = util::trimmedWhitespace(text.substr(8));
    while (text.size() >= 2 && text.front() == '(' && text.back() == ')')
        text = util::trimmedWhitespace(text.substr(1, text.size() - 2));
    if (upperCase(text) == "NULL") return Value{};
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        std::string out;
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            out += text[i];
            if (text[i] == '\'' && text[i + 1] == '\'') ++i;
        }
        return Value(out);
    }
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    if (text.find_first_of(".eE") == std::string::npos) {
        long long n = std::strtoll(text.c_str(), &end, 10);
        if (end && *end == '\0') return Value(n);
    } else {
        double d = std::strtod(text.c_str(), &end);
        if (end && *end == '\0') return Value(d);
    }
    return std::nullopt;
}

// Any value of a column's type (null for a blob).
Value valueOfType(Value::Type type) {
    switch (type) {
        case Value::Type::Integer: return Value(1LL);
        case Value::Type::Double: return Value(1.0);
        case Value::Type::Text: return Value("x");
        case Value::Type::Timestamp: return Value(db::Timestamp{2000, 1, 1});
        default: return Value{};
    }
}

}  // namespace

// The table's own difference rule wins over the engine's. The writer's columns are the table's
// plus ACTUALIZARSN where the engine has it, at position columns.size(), where mergeRow puts the
// mark.
TableMerger::TableMerger(db::Transaction& exchange, const EnginePolicy& engine, MergeTable table,
                         const LoaderState& state, ports::ActivityLog& log, ports::ProgressOutput* progress)
    : tx_(exchange), engine_(engine), table_(std::move(table)), rule_(table_.difference.value_or(engine.difference)),
      state_(state), log_(log), progress_(progress) {
    if (table_.key.empty()) throw std::invalid_argument(table_.table + ": a merge needs a key");
    for (auto k : table_.key)
        if (k >= table_.columns.size()) throw std::invalid_argument(table_.table + ": key column out of range");
    std::vector<std::string> written = table_.columns;
    if (engine_.hasActualizarSN) written.push_back("ACTUALIZARSN");
    writer_ = std::make_unique<RowWriter>(tx_, engine_, table_.table, written);
}

TableMerger::~TableMerger() = default;

// Given fewer columns than the key has, the hash covers that prefix, as for pruneGroup's groups.
std::uint64_t TableMerger::keyHash(const std::vector<Value>& values, std::size_t columns) const {
    std::uint64_t hash = kEmptyKeyHash;
    for (std::size_t k = 0; k < columns; ++k) hash = addKeyHash(hash, keyValueHash(values[table_.key[k]]));
    return hash;
}

bool TableMerger::sameKey(const std::vector<Value>& a, const std::vector<Value>& b, std::size_t columns) const {
    for (std::size_t k = 0; k < columns; ++k)
        if (!sameKeyValue(a[table_.key[k]], b[table_.key[k]])) return false;
    return true;
}

// keyWidth_ values reach every key column, so the rest of the row is not decoded.
const std::vector<Value>& TableMerger::targetKey(std::size_t n, std::vector<Value>& out) const {
    targetValues_.decode(n, out, keyWidth_);
    return out;
}

Value TableMerger::locatorOf(std::size_t n) {
    locators_.decode(n, locator_);
    return locator_.empty() ? Value{} : locator_[0];
}

std::optional<std::size_t> TableMerger::indexed(const std::vector<Value>& values, std::uint64_t hash) {
    return index_.find(hash,
                       [&](std::size_t row) { return sameKey(targetKey(row, other_), values, table_.key.size()); });
}

// The key sits in keyRow_ and each candidate is decoded into other_; with one buffer a candidate
// would overwrite the key being inserted.
void TableMerger::indexRow(std::size_t row) {
    const auto& values = targetKey(row, keyRow_);
    index_.insert(keyHash(values), row,
                  [&](std::size_t other) { return sameKey(targetKey(other, other_), values, table_.key.size()); });
}

// With keepTarget, a target read once stays for later merges and params are ignored. On the first
// call only, the order matters: addDefaultedColumnRules runs before rules_ takes its pointers,
// readColumnDefaults after types_ and rules_, which it reads; result column i + 1 is table column
// i, after the locator.
void TableMerger::readTarget(const std::vector<Value>& params) {
    if (table_.keepTarget && targetKept_) return;
    if (!target_) {
        std::string sql = std::string("SELECT ") + engine_.locator;
        for (const auto& c : table_.columns) sql += ", " + c;
        sql += " FROM " + table_.table;
        if (!table_.targetFilter.empty()) sql += " WHERE " + table_.targetFilter;
        if (!table_.targetOrder.empty()) sql += " ORDER BY " + table_.targetOrder;
        auto st = tx_.prepare(sql);
        addDefaultedColumnRules();
        types_.clear();
        rules_.assign(table_.columns.size(), nullptr);
        for (std::size_t i = 0; i < table_.columns.size(); ++i) {
            types_.push_back(st->columnType(i + 1));
            if (auto it = table_.columnRules.find(i); it != table_.columnRules.end()) rules_[i] = &it->second;
        }
        readColumnDefaults();
        keyWidth_ = *std::max_element(table_.key.begin(), table_.key.end()) + 1;
        target_ = std::move(st);
    }
    // The stores are emptied together, since a row number names the same row in each.
    targetValues_.clear();
    locators_.clear();
    states_.clear();
    index_.clear();
    if (namedBy_) {
        readNamedTargetRows(params, *namedBy_);
        return;
    }
    target_->execute(params);
    while (target_->next()) {
        locators_.appendFrom(*target_, 0, 1);
        targetValues_.appendFrom(*target_, 1, table_.columns.size());
        states_.emplace_back();
        indexRow(states_.size() - 1);
    }
    targetKept_ = table_.keepTarget;
}

void TableMerger::readNamedTargetRows(const std::vector<Value>& params, const SourceRows& source) {
    // With a prune group only the group prefix is sought, so a group's rows the source does not
    // name are read too and prune() can judge them; a code with blanks also asks for its
    // blank-free form.
    const std::size_t named = table_.pruneGroup ? table_.pruneGroup : table_.key.size();
    std::vector<std::uint64_t> wanted;
    wanted.reserve(source.size() * 2);
    for (std::size_t n = 0; n < source.size(); ++n) {
        const Row& row = source.row(n, sourceRow_);
        wanted.push_back(keyHash(row.values, named));
        if (table_.lookupWithoutBlanks && table_.key.size() == 1) {
            const Value& code = row[table_.key[0]];
            if (code.type() == Value::Type::Text && code.textRef().find(' ') != std::string::npos)
                wanted.push_back(addKeyHash(kEmptyKeyHash, keyTextHash(withoutBlanks(code.textRef()))));
        }
    }
    std::sort(wanted.begin(), wanted.end());
    if (wanted.empty()) return;
    if (!keyScan_) {
        std::string sql = std::string("SELECT ") + engine_.locator;
        for (std::size_t k = 0; k < named; ++k) sql += ", " + table_.columns[table_.key[k]];
        sql += " FROM " + table_.table;
        if (!table_.targetFilter.empty()) sql += " WHERE " + table_.targetFilter;
        if (!table_.targetOrder.empty()) sql += " ORDER BY " + table_.targetOrder;
        keyScan_ = tx_.prepare(sql);
        std::string one = std::string("SELECT ") + engine_.locator;
        for (const auto& c : table_.columns) one += ", " + c;
        byLocator_ = tx_.prepare(one + " FROM " + table_.table + " WHERE " + engine_.locator + " = ?");
    }
    // The rows in the target query's order, as a whole read has them: the first of a key wins.
    std::vector<Value> locators;
    std::vector<Value> key(keyWidth_);
    keyScan_->execute(params);
    // Rows match on hash alone, so a colliding row may be read too; find() and prune() compare the
    // keys themselves.
    while (keyScan_->next()) {
        for (std::size_t k = 0; k < named; ++k) key[table_.key[k]] = keyScan_->value(k + 1);
        if (std::binary_search(wanted.begin(), wanted.end(), keyHash(key, named)))
            locators.push_back(keyScan_->value(0));
    }
    for (const auto& locator : locators) {
        byLocator_->execute({locator});
        // A row gone since the scan is skipped.
        if (!byLocator_->next()) continue;
        locators_.appendFrom(*byLocator_, 0, 1);
        targetValues_.appendFrom(*byLocator_, 1, table_.columns.size());
        states_.emplace_back();
        indexRow(states_.size() - 1);
        while (byLocator_->next()) {}
    }
}

// A NOT NULL column with a default takes the default for a new row when the ERP sends null;
// the same null must not be written over an existing row, which the database would refuse
// for ever after.
void TableMerger::addDefaultedColumnRules() {
    // The engine's query lists such columns for the upper-cased table name; a rule the table
    // already sets for a column is kept.
    if (!engine_.notNullWithDefault) return;
    std::string upper = table_.table;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const auto& r : tx_.query(engine_.notNullWithDefault, {upper})) {
        const std::string name = util::trimmedTrailingSpaces(r[0].asText());
        for (std::size_t c = 0; c < table_.columns.size(); ++c)
            if (table_.columns[c] == name && !table_.columnRules.count(c))
                table_.columnRules.emplace(c, ColumnRule::keepWhenSourceNull());
    }
}

// nullOnInsert_ tells mergeRow what an insert does with a null from the ERP: leave the column out
// so the database default applies, or write a value. "DEFAULT 0" on an integer column gives 0
// unless a later null would count as a change from 0, in which case null is written. A default
// that is no literal, such as 'NOW' for a timestamp, is tested with a value of the column's type,
// and left out unless a later null would count.
void TableMerger::readColumnDefaults() {
    nullOnInsert_.assign(table_.columns.size(), {});
    if (!engine_.columnDefaults) return;
    for (const auto& r : tx_.query(engine_.columnDefaults, {upperCase(table_.table)})) {
        if (r[1].isNull()) continue;
        const std::string name = upperCase(std::string(util::trimmedWhitespace(r[0].asText())));
        for (std::size_t c = 0; c < table_.columns.size(); ++c) {
            if (upperCase(table_.columns[c]) != name) continue;
            // Only a literal of the column's own kind; anything else ('NOW' for a date...)
            // is left to the database.
            auto value = literalDefault(r[1].asText());
            if (value && !value->isNull()) {
                const bool number = types_[c] == Value::Type::Integer || types_[c] == Value::Type::Double;
                const bool text = types_[c] == Value::Type::Text;
                if (value->type() == Value::Type::Text ? !text : !number) value.reset();
            }
            // A default that the next merge would overwrite with the ERP's null is not
            // written: a new row is written as a second load would leave it, so that one
            // load and two (or a load of only the rows that changed) agree. A default left
            // to the database is some value of the column's type.
            const Value stored = value ? *value : valueOfType(types_[c]);
            if (!stored.isNull() && laterWritesNull(c, stored)) value = Value{};
            nullOnInsert_[c].leaveOut = !value;
            nullOnInsert_[c].value = value ? std::move(*value) : Value{};
        }
    }
}

// Replays the next merge with a null from the ERP: a column rule that gives the stored value back,
// like keepWhenSourceNull, means no change; otherwise the difference rule and the column's own
// counts hook decide.
bool TableMerger::laterWritesNull(std::size_t c, const Value& stored) const {
    static const Value null;
    const ColumnRule* own = rules_[c];
    const Value later = own && own->value ? own->value(stored, null) : null;
    if (sameValue(stored, later)) return false;
    bool counts = rule_.counts(types_[c], stored, later);
    if (own && own->counts) counts = own->counts(stored, later, counts);
    return counts;
}

// After the exact key, a single text key with blanks may match a target code without them: source
// "AB 12" finds target "AB12".
std::optional<std::size_t> TableMerger::find(const Row& source, std::uint64_t hash) {
    if (auto found = indexed(source.values, hash)) return found;
    if (table_.lookupWithoutBlanks && table_.key.size() == 1) {
        const std::size_t column = table_.key[0];
        const Value& code = source[column];
        if (code.type() == Value::Type::Text && code.textRef().find(' ') != std::string::npos) {
            const std::string stripped = withoutBlanks(code.textRef());
            return index_.find(addKeyHash(kEmptyKeyHash, keyTextHash(stripped)), [&](std::size_t row) {
                const Value& t = targetKey(row, other_)[column];
                return t.type() == Value::Type::Text && t.textRef() == stripped;
            });
        }
    }
    return std::nullopt;
}

// After a row's key columns changed: the old key no longer finds it, the new one does
// unless an earlier row has it.
void TableMerger::reindex(std::size_t row, std::uint64_t oldHash) {
    index_.erase(oldHash, row);
    indexRow(row);
}

// The keys of the rows that take part (the others are left out), and the keys met again.
std::vector<bool> TableMerger::planRows(const SourceRows& source) {
    std::vector<bool> taking(source.size(), false);
    sourceHashes_.assign(source.size(), 0);
    revisited_.clear();
    sentGroups_.clear();
    index_.reserve(states_.size() + source.size());
    // Every target row starts unsent; with a prune group a row the source names is marked sent
    // here, before any write, so prune() keeps it even when that source row fails.
    for (auto& r : states_) r.sent = false;
    std::vector<std::uint64_t> met;  // every key's hash, then sorted to find those met twice
    met.reserve(source.size());
    for (std::size_t n = 0; n < source.size(); ++n) {
        const Row& row = source.row(n, sourceRow_);
        if (table_.keyTest && !table_.keyTest(row)) continue;
        taking[n] = true;
        const std::uint64_t hash = keyHash(row.values);
        sourceHashes_[n] = hash;
        met.push_back(hash);
        if (table_.pruneGroup > 0) {
            if (auto found = indexed(row.values, hash)) states_[*found].sent = true;
            // otherSource_ holds the compared source row, since `row` still points into
            // sourceRow_.
            sentGroups_.insert(keyHash(row.values, table_.pruneGroup), n, [&](std::size_t other) {
                return sameKey(source.row(other, otherSource_).values, row.values, table_.pruneGroup);
            });
        }
        if (table_.lookupWithoutBlanks && table_.key.size() == 1 && row[table_.key[0]].type() == Value::Type::Text) {
            const std::string& code = row[table_.key[0]].textRef();
            if (code.find(' ') != std::string::npos)
                revisited_.push_back(addKeyHash(kEmptyKeyHash, keyTextHash(withoutBlanks(code))));
        }
    }
    // revisited_ ends sorted and unique: hashes met twice, and blank-free forms of codes with
    // blanks. An insert asks for its locator only when its hash is there or the target is kept,
    // the cases where another row may update it.
    std::sort(met.begin(), met.end());
    for (std::size_t i = 1; i < met.size(); ++i)
        if (met[i] == met[i - 1]) revisited_.push_back(met[i]);
    std::sort(revisited_.begin(), revisited_.end());
    revisited_.erase(std::unique(revisited_.begin(), revisited_.end()), revisited_.end());
    return taking;
}

MergeResult TableMerger::merge(const std::vector<Row>& source, const std::vector<Value>& targetParams) {
    return mergeRows(HeldRows(source), targetParams);
}

MergeResult TableMerger::merge(const PackedRows& source, const std::vector<Value>& targetParams) {
    return mergeRows(PackedSource(source), targetParams);
}

MergeResult TableMerger::mergeChanges(const PackedRows& source, const std::vector<Value>& targetParams) {
    // A kept target must hold every row, so it is read whole. namedBy_ is cleared on return and on
    // throw alike, so later merges read the target whole.
    if (table_.keepTarget) return merge(source, targetParams);
    PackedSource rows(source);
    namedBy_ = &rows;
    try {
        MergeResult r = mergeRows(rows, targetParams);
        namedBy_ = nullptr;
        return r;
    } catch (...) {
        namedBy_ = nullptr;
        throw;
    }
}

MergeResult TableMerger::mergeRows(const SourceRows& source, const std::vector<Value>& targetParams) {
    result_ = {};
    const std::size_t total = source.size();
    if (total > 0 && source.width() < table_.columns.size())
        throw std::invalid_argument(table_.table + ": the ERP query gives " + std::to_string(source.width()) +
                                    " columns, the table takes " + std::to_string(table_.columns.size()));
    if (progress_ && table_.drivesBar) {
        progress_->setMaximum(static_cast<int>(total));
        progress_->setPosition(0);
    }
    try {
        // With targetOpenError set, a target that cannot be read is logged and the merge ends
        // before any write with targetRead false; otherwise the error reaches the caller.
        readTarget(targetParams);
    } catch (const std::exception& e) {
        if (!table_.targetOpenError) throw;
        table_.targetOpenError->write(log_, e.what());
        result_.targetRead = false;
        return result_;
    }
    // The table's fixed ACTUALIZARSN value, else 1 or 0 by MarcarCambiosSN; a member, so queued
    // writes can point at it.
    mark_ = Value(table_.actualizarSN.value_or(state_.MarcarCambiosSN ? 1 : 0));
    source_ = &source;
    const std::vector<bool> taking = planRows(source);
    for (std::size_t n = 0; n < total; ++n) {
        const Row& row = source.row(n, sourceRow_);
        if (taking[n]) {
            try {
                // A failing row is logged and counted and the rest go on; rows the key test left
                // out still move the progress bar.
                mergeRow(row, n);
            } catch (const std::exception& e) {
                table_.rowError.write(log_, e.what());
                ++result_.failed;
            }
        }
        if (progress_) {
            if (table_.progressText) {
                label_.clear();
                table_.progressText(label_, row, n + 1, total);
                progress_->setLabel(label_);
            }
            if (table_.drivesBar) progress_->setPosition(static_cast<int>(n + 1));
            progress_->pump();
        }
    }
    // Flushed before prune(), so new rows have their locators and failed inserts are cleared, as
    // prune() needs.
    flush();
    if (table_.pruneGroup > 0) prune();
    source_ = nullptr;
    return result_;
}

// The rows of a group the source sent that no source row's key names (a quantity band whose
// boundary moved), and second rows of a key: the tablet must not see them beside the rows
// sent. Rows of groups the source does not send stay.
void TableMerger::prune() {
    std::vector<std::size_t> stale;
    const SourceRows& source = *source_;
    for (std::size_t r = 0; r < states_.size(); ++r) {
        // Stale: unsent, still located, and in a group the source sent. With key (article, band)
        // and pruneGroup 1, a source sending A/1 and A/2 deletes a target A/3 and leaves every B
        // row.
        if (states_[r].sent || locatorOf(r).isNull()) continue;
        const auto& values = targetKey(r, keyRow_);
        if (sentGroups_.find(keyHash(values, table_.pruneGroup), [&](std::size_t n) {
                return sameKey(source.row(n, otherSource_).values, values, table_.pruneGroup);
            }))
            stale.push_back(r);
    }
    if (stale.empty()) return;
    auto del = tx_.prepare("DELETE FROM " + table_.table + " WHERE " + engine_.locator + " = ?");
    const std::vector<Value> gone(table_.columns.size());
    for (auto r : stale) {
        // A failure leaves the whole load to the caller's rollback: nothing half deleted.
        del->run({locatorOf(r)});
        // A deleted row leaves the index and gets null values and a null locator, so neither
        // lookups nor a later prune see it.
        index_.erase(keyHash(targetKey(r, keyRow_)), r);
        targetValues_.replace(r, gone);
        locators_.replace(r, {Value{}});
        ++result_.deleted;
    }
}

void TableMerger::mergeRow(const Row& source, std::size_t index) {
    const std::size_t width = table_.columns.size();
    const std::uint64_t hash = sourceHashes_[index];
    auto found = find(source, hash);
    if (found && states_[*found].pending) {
        // Compare with what the database will hold, not with a write still on its way.
        flush();
        found = find(source, hash);
    }
    Value locator;
    if (found) {
        locator = locatorOf(*found);
        // mergeRows logs and counts this as a failed row.
        if (locator.isNull()) throw std::logic_error(table_.table + ": a row without its locator");
        states_[*found].sent = true;
    }
    RowWriter::Write write;
    PendingWrite pending;
    pending.sourceIndex = index;
    // What would be written for column c: the source value, or what the column's rule gives
    // (kept in written_). Most rows of a reload are compared without copying a value.
    written_.resize(width);
    // The source value is returned by reference unless the column's rule applies (it has a value
    // function and, if onlyForNull, the source is null); its result is kept in written_[c].
    auto valueAt = [&](std::size_t c, const Value& target) -> const Value& {
        const ColumnRule* own = rules_[c];
        if (!own || !own->value || (own->onlyForNull && !source.values[c].isNull())) return source.values[c];
        written_[c] = own->value(target, source.values[c]);
        return written_[c];
    };
    std::vector<const Value*>& values = chosen_;
    values.resize(width);
    bool keyChanges = false;
    if (found) {
        targetValues_.decode(*found, current_, width);
        bool edit = false;
        differing_.clear();
        // Every differing column is collected, but the rules are asked only until one difference
        // counts; when none does the row is counted processed and nothing is written, even if
        // values differ.
        for (std::size_t c = 0; c < width; ++c) {
            const Value& t = current_[c];
            const Value& v = valueAt(c, t);
            values[c] = &v;
            if (sameValue(t, v)) continue;
            differing_.push_back(c);
            if (edit) continue;
            bool counts = rule_.counts(types_[c], t, v);
            if (const ColumnRule* own = rules_[c]; own && own->counts) counts = own->counts(t, v, counts);
            edit = counts;
        }
        if (!edit) {
            ++result_.processed;
            return;
        }
        if (table_.copy == CopyMode::All) {
            differing_.clear();
            for (std::size_t c = 0; c < width; ++c) differing_.push_back(c);
        }
        write.columns = differing_;
        write.locator = std::move(locator);
        pending.row = *found;
        for (auto k : table_.key)
            if (!sameValue(current_[k], *values[k])) keyChanges = true;
        // Starting from the current row, the columns not written keep their values in the store.
        pending.values = current_;
    } else {
        // A null takes the table's default, as for a new row whose fields were never set.
        static const Value null;
        for (std::size_t c = 0; c < width; ++c) {
            values[c] = &valueAt(c, null);
            // Each null is either left out of the INSERT or replaced by readColumnDefaults's
            // value; a column left out stays null in the store.
            if (values[c]->isNull()) {
                if (nullOnInsert_[c].leaveOut) continue;
                values[c] = &nullOnInsert_[c].value;
            }
            write.columns.push_back(c);
        }
        write.insert = true;
        // A kept target may meet the row again in a later merge.
        write.wantLocator = table_.keepTarget || std::binary_search(revisited_.begin(), revisited_.end(), hash);
        pending.insert = true;
        pending.row = states_.size();
        pending.values.resize(width);
    }
    const std::uint64_t oldHash = keyChanges ? keyHash(current_) : 0;
    // The writer reads the values from the pending write, whose vector keeps its place when
    // the write is moved into pending_.
    for (auto c : write.columns) pending.values[c] = *values[c];
    write.values.reserve(write.columns.size() + 1);
    for (auto c : write.columns) write.values.push_back(&pending.values[c]);
    if (engine_.hasActualizarSN) {
        write.columns.push_back(width);
        write.values.push_back(&mark_);
    }
    // The stores take the new values before the flush: an insert gets a row with a null locator,
    // marked sent and indexed so a later source row with the same key finds it, and an update
    // keeps its previous encoding for flush() to undo.
    if (pending.insert) {
        targetValues_.append(pending.values);
        locators_.append({Value{}});
        states_.push_back({.pending = false, .sent = true});
        indexRow(pending.row);
    } else {
        pending.previous = targetValues_.replace(pending.row, pending.values);
        if (keyChanges) reindex(pending.row, oldHash);
    }
    states_[pending.row].pending = true;
    write.insert = pending.insert;
    // The tag is the write's place in pending_, where flush() finds it again.
    write.tag = pending_.size();
    pending_.push_back(std::move(pending));
    writer_->add(std::move(write));
    if (writer_->full()) flush();
}

void TableMerger::flush() {
    if (writer_->empty()) return;
    for (auto& outcome : writer_->flush()) {
        PendingWrite& p = pending_.at(outcome.tag);
        states_[p.row].pending = false;
        if (outcome.ok) {
            // A written insert takes the locator it returned; an update takes one only when it
            // differs, as when a SQLite row's id changed.
            if (p.insert ? !outcome.locator.isNull() : !(outcome.locator == locatorOf(p.row)))
                locators_.replace(p.row, {std::move(outcome.locator)});
            ++result_.written;
            ++result_.processed;
            if (p.insert && table_.afterInsert)
                table_.afterInsert(source_->row(p.sourceIndex, flushSource_), p.sourceIndex);
            continue;
        }
        table_.rowError.write(log_, outcome.error);
        ++result_.failed;
        // The key the store holds now, the one the failed write carried.
        const std::uint64_t hash = keyHash(p.values);
        if (p.insert) {
            // The row never came to be: nothing finds it any more.
            index_.erase(hash, p.row);
            targetValues_.replace(p.row, std::vector<Value>(p.values.size()));
            locators_.replace(p.row, {Value{}});
        } else {
            // The update's previous encoding returns and the index moves back to its old key.
            targetValues_.restore(p.row, p.previous);
            reindex(p.row, hash);
        }
    }
    pending_.clear();
}

}  // namespace v5::loaders
