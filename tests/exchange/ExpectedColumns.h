#pragma once
// The column lists of the exchange tables, written out here a second time on purpose: the
// tablets read the tables by position, so the created databases are checked against this
// independent copy of the format.

#include <string>
#include <vector>

namespace v5::test {

struct ExpectedTable {
    std::string name;
    std::vector<std::string> firebird;  // empty: no such Firebird table
    std::vector<std::string> sqlite;    // empty: no such SQLite table
};

const std::vector<ExpectedTable>& expectedTables();

}  // namespace v5::test
