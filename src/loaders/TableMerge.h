#pragma once
// The merge of an ERP query into one exchange table, shared by every loader. The source
// rows and the target rows are read whole; a source row finds its target row by key; the
// columns are compared by position under the engine's difference rule (or the table's
// own); a changed row is updated and a missing one inserted, with ACTUALIZARSN on Firebird.
// Rows that no longer come from the ERP stay: only a full update removes rows.
//
// A later loader declares a table as a MergeTable value (see masters/DatosMaestros.cpp) and
// keeps one TableMerger per table for the whole load, so that its statements are prepared
// once, calling merge() once, or once per route, client or promotion with the target
// query's parameters.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/Database.h"
#include "loaders/EnginePolicy.h"
#include "loaders/KeyTable.h"
#include "loaders/LoaderState.h"
#include "loaders/PackedRows.h"
#include "loaders/RowWriter.h"
#include "ports/ActivityLog.h"
#include "ports/ProgressOutput.h"

namespace v5::loaders {

// Which source rows take part; the others are skipped and not counted.
using KeyTest = std::function<bool(const db::Row& source)>;
KeyTest codeNotEmpty(std::size_t column);  // not null and not ""
KeyTest idAboveZero(std::size_t column);

// The activity-log line of a failure: a title naming the table with the message as the
// description, a title made of the date and time, the text and the message, or a title
// made of the date and time and the text with the message as the description.
struct RowErrorLine {
    enum class Form { Titled, Timed, TimedTitle };
    Form form = Form::Titled;
    std::string text;

    static RowErrorLine titled(std::string title) { return {Form::Titled, std::move(title)}; }
    static RowErrorLine timed(std::string text) { return {Form::Timed, std::move(text)}; }
    static RowErrorLine timedTitle(std::string text) { return {Form::TimedTitle, std::move(text)}; }
    void write(ports::ActivityLog& log, const std::string& message) const;
};

enum class CopyMode { All, Differing };

// A column's own rule where the table's difference rule does not fit. `value` is what would
// be written for the ERP value (by default the ERP value itself); a difference between it
// and the exchange value counts when `counts` says so (by default, the difference rule's
// answer `ruleCounts`). A value equal to the exchange value is never a difference.
struct ColumnRule {
    std::function<db::Value(const db::Value& target, const db::Value& source)> value;
    std::function<bool(const db::Value& target, const db::Value& value, bool ruleCounts)> counts;
    // `value` is asked only for a null from the ERP; any other ERP value is written as it
    // comes (spares a call and a copy per column and row).
    bool onlyForNull = false;

    // A null from the ERP neither counts against nor is written over the exchange value
    // (given to NOT NULL columns with a default without asking).
    static ColumnRule keepWhenSourceNull();
};

// Writes the label of a source row into `label`, which comes empty and is reused from row to
// row (no allocation per row once it has grown).
using ProgressText =
    std::function<void(std::string& label, const db::Row& source, std::size_t number, std::size_t total)>;
// The text of a value in a label: nothing for a null.
void appendLabelText(std::string& label, const db::Value& value);
// prefix + row number + " de " + total, as most loaders show it.
ProgressText registroText(std::string prefix);

struct MergeTable {
    std::string table;                 // the exchange table
    std::vector<std::string> columns;  // its columns in the source query's order: matched by position
    std::string targetFilter;          // fixed condition of the target query, "?" for its parameters
    std::string targetOrder;           // ORDER BY of the target query: the first row of a key wins
    std::vector<std::size_t> key;      // positions of the key columns (exact match on all)
    KeyTest keyTest;                   // empty: every row
    bool lookupWithoutBlanks = false;  // a single code key is looked up again without its blanks
    CopyMode copy = CopyMode::All;
    std::optional<DifferenceRule> difference;       // the table's own rule, else the engine's
    std::map<std::size_t, ColumnRule> columnRules;  // by column position; the others follow the rule
    std::optional<int> actualizarSN;                // a fixed mark instead of MarcarCambiosSN
    RowErrorLine rowError;                          // a row that fails
    // When set, a target that cannot be read is logged so and nothing is merged (merging
    // blindly would duplicate every row); otherwise the failure reaches the caller.
    std::optional<RowErrorLine> targetOpenError;
    ProgressText progressText;  // empty: the label is left alone
    bool drivesBar = true;      // the bar's maximum is the source rows, its position the row
    // When not 0, the number of leading key columns that make a group (the tariff and the
    // article of a quantity band): after the merge, the target rows of each group the source
    // sends that no source row's key names any more are deleted.
    std::size_t pruneGroup = 0;
    // After a new row is written: the source row and its index.
    std::function<void(const db::Row& source, std::size_t index)> afterInsert;
    // The target is read at the first merge() only and kept, with what the merges write, for
    // the later ones (whose targetParams go unused): for a table merged once per client
    // whose key holds the client, where reading each client's rows would scan a table
    // without an index every time.
    bool keepTarget = false;
};

// How a data set's ERP rows were read, over one load or many added up.
struct ReadFigures {
    std::size_t rows = 0;     // ERP rows read
    std::size_t whole = 0;    // reads of the whole source
    std::size_t changes = 0;  // reads of only the rows changed since the previous load
    std::string why;          // why the last whole read read everything

    bool any() const { return whole + changes > 0; }
    ReadFigures& operator+=(const ReadFigures& o) {
        rows += o.rows;
        whole += o.whole;
        changes += o.changes;
        if (!o.why.empty()) why = o.why;
        return *this;
    }
};
// "cambios, 12 leídas", "completa (primera carga), 40000 leídas", "mixta (...), n leídas"; ""
// when nothing was read by a tracked source.
std::string readText(const ReadFigures& r);

struct MergeResult {
    std::size_t written = 0;    // rows inserted or updated
    std::size_t processed = 0;  // source rows merged without failure, written or not
    std::size_t failed = 0;     // rows logged
    std::size_t deleted = 0;    // target rows of a group the source no longer sends (pruneGroup)
    bool targetRead = true;     // false: the target could not be read and nothing was merged
    ReadFigures read;           // how the source was read, where the loader says so

    MergeResult& operator+=(const MergeResult& o) {
        read += o.read;
        written += o.written;
        processed += o.processed;
        failed += o.failed;
        deleted += o.deleted;
        targetRead = targetRead && o.targetRead;
        return *this;
    }
};

class TableMerger {
public:
    // progress may be null: a silent merge (per-client loaders).
    TableMerger(db::Transaction& exchange, const EnginePolicy& engine, MergeTable table, const LoaderState& state,
                ports::ActivityLog& log, ports::ProgressOutput* progress);
    ~TableMerger();
    TableMerger(const TableMerger&) = delete;
    TableMerger& operator=(const TableMerger&) = delete;

    // Merges the source rows into the target rows that the target query gives with these
    // parameters. Writes are complete when it returns.
    MergeResult merge(const std::vector<db::Row>& source, const std::vector<db::Value>& targetParams = {});
    // The same over rows kept packed: a large table read as it came from the ERP.
    MergeResult merge(const PackedRows& source, const std::vector<db::Value>& targetParams = {});
    // The same when the source holds only the rows that changed in the ERP: only the target
    // rows that the source's keys name (its groups, with pruneGroup) are read, found by a scan
    // of the key columns alone, so that a few changed rows never cost reading the whole table.
    MergeResult mergeChanges(const PackedRows& source, const std::vector<db::Value>& targetParams = {});

    const MergeTable& table() const { return table_; }

private:
    // A target row's values and locator are kept packed; beside them only its state.
    struct RowState {
        bool pending = false;  // a write of it waits in the writer
        bool sent = false;     // a source row of this merge has its key
    };
    struct PendingWrite {
        std::size_t row = 0;
        std::size_t sourceIndex = 0;
        bool insert = false;
        std::vector<db::Value> values;           // the row as written: the writer reads them at the flush
        PackedRows::Encoded previous = nullptr;  // updates: the row before, to put back on failure
    };

    // What a new row's column gets for a null: the value of its default when that is a
    // literal (the same value the table would give), so that every new row is written with
    // the same columns and a batch of them is prepared once; a column whose default is not a
    // literal is left out instead.
    struct NullOnInsert {
        bool leaveOut = false;
        db::Value value;
    };

    void readTarget(const std::vector<db::Value>& params);
    // readTarget's rows, only those whose key (group) hash is among the source's.
    void readNamedTargetRows(const std::vector<db::Value>& params, const SourceRows& source);
    void addDefaultedColumnRules();
    void readColumnDefaults();
    // Whether a merge of a null from the ERP into column c holding `stored` would write it.
    bool laterWritesNull(std::size_t c, const db::Value& stored) const;
    MergeResult mergeRows(const SourceRows& source, const std::vector<db::Value>& targetParams);
    std::optional<std::size_t> find(const db::Row& source, std::uint64_t hash);
    std::vector<bool> planRows(const SourceRows& source);
    // The key columns of target row n (and those before them), decoded into `out`.
    const std::vector<db::Value>& targetKey(std::size_t n, std::vector<db::Value>& out) const;
    db::Value locatorOf(std::size_t n);
    // The hash of the first `columns` key columns of these values, and their comparison.
    std::uint64_t keyHash(const std::vector<db::Value>& values, std::size_t columns) const;
    bool sameKey(const std::vector<db::Value>& a, const std::vector<db::Value>& b, std::size_t columns) const;
    std::uint64_t keyHash(const std::vector<db::Value>& values) const { return keyHash(values, table_.key.size()); }
    // The first target row with the key of these values, whose hash is given.
    std::optional<std::size_t> indexed(const std::vector<db::Value>& values, std::uint64_t hash);
    void indexRow(std::size_t row);  // the row is found by its key unless an earlier row has it
    void mergeRow(const db::Row& source, std::size_t index);
    void reindex(std::size_t row, std::uint64_t oldHash);
    void flush();
    void prune();

    db::Transaction& tx_;
    const EnginePolicy& engine_;
    MergeTable table_;
    DifferenceRule rule_;
    const LoaderState& state_;
    ports::ActivityLog& log_;
    ports::ProgressOutput* progress_;

    std::unique_ptr<db::Statement> target_;
    std::unique_ptr<db::Statement> keyScan_;    // mergeChanges: the target's key columns
    std::unique_ptr<db::Statement> byLocator_;  // mergeChanges: one target row by its locator
    const SourceRows* namedBy_ = nullptr;       // mergeChanges: read only the rows it names
    std::vector<db::Value::Type> types_;
    std::vector<const ColumnRule*> rules_;    // by column position, null: the table's rule
    std::vector<NullOnInsert> nullOnInsert_;  // by column position
    std::unique_ptr<RowWriter> writer_;
    PackedRows targetValues_;                        // the target rows' values, by row
    PackedRows locators_;                            // their locators, by row (null: not known)
    std::vector<RowState> states_;                   // by row
    std::size_t keyWidth_ = 0;                       // the columns up to the last key column
    std::vector<db::Value> current_;                 // mergeRow: the target row found
    std::vector<db::Value> keyRow_;                  // indexRow, prune: a target row's key
    std::vector<db::Value> other_;                   // key comparisons: another target row's key
    std::vector<db::Value> locator_;                 // locatorOf
    db::Row sourceRow_, otherSource_, flushSource_;  // packed source rows decoded
    KeyTable index_;                                 // key -> first target row with it
    std::vector<std::uint64_t> sourceHashes_;        // the key hash of each source row taking part
    // Hashes of keys that more than one source row may look up, sorted: only rows inserted
    // under them need their locator back (a returned value costs Firebird a cursor). A
    // hash shared by two keys only costs a locator not needed.
    std::vector<std::uint64_t> revisited_;
    KeyTable sentGroups_;                   // pruneGroup: the groups the source sends, by a source row of each
    std::vector<db::Value> written_;        // mergeRow: the values a rule gives, by column
    std::vector<const db::Value*> chosen_;  // mergeRow: what would be written, by column
    std::vector<std::size_t> differing_;    // mergeRow: the columns that differ
    std::string label_;                     // the progress label, reused
    bool targetKept_ = false;               // keepTarget: the target has been read
    db::Value mark_;                        // ACTUALIZARSN of this merge's writes
    std::vector<PendingWrite> pending_;
    const SourceRows* source_ = nullptr;
    MergeResult result_;
};

}  // namespace v5::loaders
