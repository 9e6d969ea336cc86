#pragma once
// Runs the stand-in's SQL scripts (as isql reads them: SET TERM, comments, COMMIT)
// through the database layer, so that programs and tests can build a database
// without isql.

#include <string>
#include <string_view>
#include <vector>

#include "db/Database.h"

namespace v5::erp {

// The statements of a script, without terminators, comments kept inside statements.
// SET TERM is applied and dropped; SET SQL DIALECT and SET AUTODDL are dropped.
std::vector<std::string> splitSqlScript(std::string_view script);

// Runs every statement, each committed on its own like isql's auto-DDL. A failing
// statement throws with its text appended to the server's message.
void runSqlScript(db::Connection& conn, std::string_view script);
void runSqlFile(db::Connection& conn, const std::string& path);

}  // namespace v5::erp
