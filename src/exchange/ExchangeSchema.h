#pragma once
// The schema of an agent's exchange database in both engines, as the statements that create
// it. Tablets read these files by column position, so the column order of every table is a
// file format: change nothing here without changing the tablets.
//
// Each statement runs on its own (no terminators; procedure and trigger bodies are whole
// statements). Firebird texts are SQL dialect 1.

#include <string>
#include <string_view>
#include <vector>

namespace v5::exchange {

// The groups of Firebird statements, in the order they must run.
enum class FirebirdGroup {
    ExternalFunctions,  // module "FreeUDFLib"
    Domains,
    Generators,
    Tables,
    Keys,
    Indexes,       // beyond the keys, for the loaders' per-client merges
    ServerTables,  // the server's own, which tablets never see
    Triggers,
    Procedures,
    Grants,
    Comment,
};

enum class SqliteGroup { Tables, Indexes };

// Every Firebird statement, group after group.
const std::vector<std::string>& firebirdSchemaStatements();
const std::vector<std::string>& firebirdSchemaStatements(FirebirdGroup group);

// Every SQLite statement: the tables, then the indexes.
const std::vector<std::string>& sqliteSchemaStatements();
const std::vector<std::string>& sqliteSchemaStatements(SqliteGroup group);

// Column names of an exchange table in each engine's order; empty when that engine's
// database lacks the table.
std::vector<std::string> firebirdColumns(std::string_view table);
std::vector<std::string> sqliteColumns(std::string_view table);

}  // namespace v5::exchange
