/*
 * Builds exchange databases by running schema statements one by one. Each statement runs in its
 * own committed transaction, so one failure neither rolls back the others nor stops the rest.
 * Errors are gathered as text, and the Firebird constructor turns the first one into an exception.
 */
#include "ExchangeDatabases.h"

#include <stdexcept>

#include "exchange/ExchangeSchema.h"

namespace v5::test {

std::vector<std::string> runEachCommitted(db::Connection& conn, const std::vector<std::string>& statements) {
    std::vector<std::string> errors;
    for (const auto& sql : statements) {
        try {
            auto tx = conn.begin();
            tx->execute(sql);
            tx->commit();
        } catch (const db::DbError& e) {
            // When the statement has no newline, find returns npos and the whole statement becomes
            // the prefix.
            errors.push_back(sql.substr(0, sql.find('\n')) + ": " + e.what());
        }
    }
    return errors;
}

// All statements run before the check, but only the first error is reported in the exception.
ExchangeFirebird::ExchangeFirebird() : fb_("BDVendalta_PC.FDB") {
    auto errors = runEachCommitted(fb_.conn(), exchange::firebirdSchemaStatements());
    if (!errors.empty()) throw std::runtime_error("exchange schema: " + errors.front());
}

}  // namespace v5::test
