#pragma once
// Seeded data of the stand-in ERP: a Spanish beverage distributor at demo size, or
// larger catalogues and client lists for benchmarks. The same seed and the same
// reference day give the same rows.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Firebird.h"

namespace v5::erp {

struct StandinSize {
    std::string name;
    int articles = 0;  // sellable articles, besides containers and the odd rows
    int clients = 0;
    int contactsPerClient = 0;        // 0: one or two
    int addressesPerClient = 0;       // 0: one or two
    int notesPerClient = 0;           // 0: a note per visit over historyDays
    int linesPerNote = 0;             // 0: three to twelve
    int specialPricesPerClient = -1;  // -1: none to four, for some clients
    int historyDays = 180;
    bool oneAgent = false;          // every client on the routes of the first pre-sale agent
    int oneAgentRoutes = 3;         // oneAgent: how many of that agent's routes the clients share
    int agendaNotesPerClient = -1;  // -1: one for every third client (sized) or none to three (demo)
};

// demo, bench (20,000 articles, 3,000 clients) and bench-large (twice bench, 3,000 clients
// on each of two routes with two agenda notes each).
std::optional<StandinSize> standinSize(std::string_view name);
std::vector<std::string> standinSizeNames();

struct GenerateOptions {
    StandinSize size;
    std::uint64_t seed = 5301;
    db::Timestamp today = db::Timestamp::now().dateOnly();  // the history ends the day before
    std::function<void(const std::string&)> progress;       // one line per step, may be empty
};

struct GenerateReport {
    std::map<std::string, std::size_t> rows;  // rows written per table
    double seconds = 0;
};

// Fills an empty stand-in ERP database (schema and procedures installed) in one
// transaction, then sets the generators and document counters after the rows.
GenerateReport generateStandinData(db::FirebirdConnection& conn, const GenerateOptions& options);

// The ERP tables with their id column and generator, for the generators' reset.
struct IdTable {
    const char* table;
    const char* idColumn;
    const char* generator;
};
const std::vector<IdTable>& standinIdTables();

}  // namespace v5::erp
