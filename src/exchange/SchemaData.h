#pragma once
// The exchange schema as tables of data; ExchangeSchema.cpp turns them into statements.

#include <string>
#include <utility>
#include <vector>

namespace v5::exchange::data {

struct ExternalFunction {
    const char* name;
    const char* arguments;  // "" when it takes none
    const char* result;     // as declared after RETURNS
    const char* entryPoint;
};

struct Domain {
    const char* name;
    const char* type;
    const char* defaultValue;  // nullptr: no default
    const char* constraint;    // NOT NULL and CHECK clauses; nullptr: none
};

struct Column {
    const char* name;
    const char* firebird;              // domain (or type) with default and NOT NULL; nullptr: SQLite only
    const char* sqlite;                // declaration; nullptr: Firebird only
    const char* sqliteName = nullptr;  // where SQLite names the column otherwise
};

// Columns that stand elsewhere in the SQLite table: right after `after`, in this order.
struct SqliteMove {
    std::vector<const char*> columns;
    const char* after;
};

struct Table {
    const char* name;
    std::vector<Column> columns;  // in Firebird order
    std::vector<SqliteMove> sqliteMoves = {};
    const char* sqliteConstraint = nullptr;  // table constraint after the columns
};

using Assignments = std::vector<std::pair<const char*, const char*>>;  // column, value

// A before-insert trigger that gives the row an id from a generator.
struct Trigger {
    const char* name;
    const char* table;
    int position;
    const char* idColumn;
    const char* generator;
    bool alsoZero;               // an id of 0 asks for a new one too
    Assignments whenNull = {};   // values for columns left null
    Assignments always = {};     // values forced whatever was given
    const char* more = nullptr;  // further PSQL at the end of the body
};

extern const std::vector<ExternalFunction> externalFunctions;
extern const std::vector<Domain> domains;
extern const std::vector<const char*> generators;
extern const std::vector<const char*> keys;
extern const std::vector<const char*> indexes;       // Firebird's
extern const std::vector<const char*> serverTables;  // Firebird's, the server's own
extern const std::vector<Trigger> triggers;
extern const char* const insertRequestProcedure;
extern const std::vector<const char*> grants;
extern const char* const domainComment;

extern const std::vector<Table> tables;  // alphabetical, both engines' tables
extern const std::vector<const char*> sqliteIndexes;

}  // namespace v5::exchange::data
