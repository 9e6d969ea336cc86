#pragma once
// Exchange databases built from the schema statements, for every test that needs one.

#include <string>
#include <vector>

#include "TestEnv.h"

namespace v5::test {

// Runs every statement in its own committed transaction, as the creation of an agent's
// database does; returns "first line of the statement: error" for each one that fails.
std::vector<std::string> runEachCommitted(db::Connection& conn, const std::vector<std::string>& statements);

// A fresh Firebird exchange database through the local server, with the whole schema.
class ExchangeFirebird {
public:
    ExchangeFirebird();  // throws when a schema statement fails
    db::FirebirdConnection& conn() { return fb_.conn(); }
    const std::filesystem::path& file() const { return fb_.file(); }  // what a tablet's server is given
    std::string dsn() const { return fb_.dsn(); }

private:
    ScratchFirebird fb_;
};

}  // namespace v5::test
