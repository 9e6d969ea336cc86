#pragma once
// The data sets of a loader module, declared once as values: every caller (the command
// line's --skip, the update screen's boxes and counters, the record previews, the request
// dispatch, the full update's emptying) reads the module's catalogue instead of listing
// tables again. A new loader module declares its catalogue beside its entry points (see
// masters/DatosMaestros.cpp) and returns a LoadResults from them.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/Database.h"
#include "loaders/ErpChanges.h"
#include "loaders/TableMerge.h"

namespace v5::loaders {

struct DataSet {
    std::string name;        // the command line's name of the data set
    std::string switchName;  // the entry point's switch, as the screens call it
    std::string counter;     // the update screen's "Reg. Act." label ("" none)
    std::string table;       // the exchange table written
    std::string emptying;    // the full update's statement ("" none)
    std::string source;      // the ERP query read
    // Which of its rows a reload asks for when it reads only what changed; none: it reads
    // everything every time (the sets that ERP procedures compute).
    ChangeTest changes = {};
    // The merge declaration for one engine; the loader adds what needs its own state.
    std::function<MergeTable(db::Engine)> mergeTable;
};

using Catalogue = std::vector<DataSet>;

// Which data sets of a catalogue one call loads.
class Selection {
public:
    static Selection all(const Catalogue& catalogue) { return Selection(catalogue, true); }
    static Selection none(const Catalogue& catalogue) { return Selection(catalogue, false); }

    bool has(const std::string& name) const;
    Selection& set(const std::string& name, bool on);  // throws on a name the catalogue lacks
    Selection& setAll(bool on);

private:
    Selection(const Catalogue& catalogue, bool on);
    const Catalogue* catalogue_;
    std::vector<bool> on_;
};

// What one data set's load did.
struct DataSetResult {
    std::string name;   // the catalogue's name
    MergeResult merge;  // written, processed, failed
    // The "Reg. Act." count of the data set where it is not the rows written.
    std::optional<std::size_t> shown = std::nullopt;

    std::size_t count() const { return shown.value_or(merge.written); }
};
using LoadResults = std::vector<DataSetResult>;

// How many rows a source query gives, counted by the server: SELECT COUNT(*) over the query
// as a derived table (its final ORDER BY dropped), with the same parameters.
std::string countSql(const std::string& source);

// The catalogue entry with this name, or null.
const DataSet* findDataSet(const Catalogue& catalogue, const std::string& name);

}  // namespace v5::loaders
