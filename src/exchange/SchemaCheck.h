#pragma once
// Whether an exchange database holds the whole schema: every object that the schema
// statements create, looked up by name in the database's own catalogue. A database is
// only given its final name when nothing is missing, and one found under its final name
// is reported with what it lacks.

#include <string>
#include <vector>

#include "db/Database.h"

namespace v5::exchange {

// What a Firebird exchange database lacks, one text per kind of object ("faltan 19 de 25
// tablas: ALBARANESVENTA, ..."); empty when nothing is missing.
std::vector<std::string> faltasFirebird(db::Transaction& tx);

// Gives a Firebird exchange database made by an earlier version the server's own tables
// and the indexes it lacks, each in its own transaction (an index only where its table
// exists); what could not be created (a table in use elsewhere), one text each. Nothing
// else is ever added to an existing database.
std::vector<std::string> completarFirebird(db::Connection& conn);

// The same for a SQLite exchange database: its tables and indexes.
std::vector<std::string> faltasSQLite(db::Transaction& tx);

}  // namespace v5::exchange
