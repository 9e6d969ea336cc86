/*
 * Compares what the schema statements would create with what a database's catalogue lists, kind by
 * kind, and reports what is absent as short Spanish texts. Each kind pairs a catalogue query with
 * the position of the object's name in its statements. check splits every statement into words,
 * takes the word at that position and looks it up in the set of names the query returns. Grants
 * are matched separately, by user, table and privilege letter. completarFirebird uses the same
 * lookups to add only the server tables and indexes that are not there yet, one transaction each.
 */
#include "exchange/SchemaCheck.h"

#include <set>
#include <sstream>

#include "exchange/ExchangeSchema.h"
#include "util/Text.h"

namespace v5::exchange {

namespace {

// Where a kind of object is named in its statements, and where the catalogue lists it.
struct Kind {
    const char* label;  // plural, as the report names them
    // Counted from 0 over the words that words() returns; in CREATE TABLE name the name is at 2.
    std::size_t word;   // position of the object's name among the statement's words
    const char* query;  // the names present (first column)
};

constexpr const char* kFirebirdIndexes = "SELECT RDB$INDEX_NAME FROM RDB$INDICES";
constexpr const char* kFirebirdTables = "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS";

struct FirebirdKind : Kind {
    FirebirdGroup group;
};

// Listed in FirebirdGroup order, so the report follows the order of creation. Tables and server
// tables share the relations query.
const FirebirdKind firebirdKinds[] = {
    {{"funciones externas", 3, "SELECT RDB$FUNCTION_NAME FROM RDB$FUNCTIONS"}, FirebirdGroup::ExternalFunctions},
    {{"dominios", 2, "SELECT RDB$FIELD_NAME FROM RDB$FIELDS"}, FirebirdGroup::Domains},
    {{"generadores", 2, "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS"}, FirebirdGroup::Generators},
    {{"tablas", 2, kFirebirdTables}, FirebirdGroup::Tables},
    {{"claves", 5, "SELECT RDB$CONSTRAINT_NAME FROM RDB$RELATION_CONSTRAINTS"}, FirebirdGroup::Keys},
    {{"índices", 2, kFirebirdIndexes}, FirebirdGroup::Indexes},
    {{"tablas del servidor", 2, kFirebirdTables}, FirebirdGroup::ServerTables},
    {{"disparadores", 2, "SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS"}, FirebirdGroup::Triggers},
    {{"procedimientos", 2, "SELECT RDB$PROCEDURE_NAME FROM RDB$PROCEDURES"}, FirebirdGroup::Procedures},
    {{"comentarios de dominio", 3, "SELECT RDB$FIELD_NAME FROM RDB$FIELDS WHERE RDB$DESCRIPTION IS NOT NULL"},
     FirebirdGroup::Comment},
};

struct SqliteKind : Kind {
    SqliteGroup group;
};

const SqliteKind sqliteKinds[] = {
    {{"tablas", 2, "SELECT name FROM sqlite_master WHERE type = 'table'"}, SqliteGroup::Tables},
    {{"índices", 2, "SELECT name FROM sqlite_master WHERE type = 'index'"}, SqliteGroup::Indexes},
};

// Splits on whitespace and strips any trailing '(' from each word. A lone "(" becomes an empty
// word instead of disappearing, so the positions after it stay the same.
std::vector<std::string> words(const std::string& statement) {
    std::istringstream in(statement);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        while (!w.empty() && w.back() == '(') w.pop_back();
        out.push_back(w);
    }
    return out;
}

std::set<std::string> present(db::Transaction& tx, const char* query) {
    std::set<std::string> names;
    for (const auto& row : tx.query(query)) {
        std::string name;
        for (std::size_t i = 0; i < row.size(); ++i)
            name += (i ? " " : "") + util::trimmedTrailingSpaces(row[i].asText());
        names.insert(name);
    }
    return names;
}

// "faltan 2 de 25 tablas: A, B", naming the first few.
std::string missingText(const char* label, std::size_t total, const std::vector<std::string>& missing) {
    // With 8 missing of 25 tables this gives "faltan 8 de 25 tablas: A, B, C, D, E, F y 2 más".
    constexpr std::size_t shown = 6;
    std::string text = "faltan " + std::to_string(missing.size()) + " de " + std::to_string(total) + " " + label + ": ";
    for (std::size_t i = 0; i < missing.size() && i < shown; ++i) text += (i ? ", " : "") + missing[i];
    if (missing.size() > shown) text += " y " + std::to_string(missing.size() - shown) + " más";
    return text;
}

void check(db::Transaction& tx, const Kind& kind, const std::vector<std::string>& statements,
           std::vector<std::string>& report) {
    const auto names = present(tx, kind.query);
    std::vector<std::string> missing;
    for (const auto& s : statements) {
        auto w = words(s);
        // A statement too short to hold a name is skipped but still counted in the total. Extra
        // catalogue names, such as system objects, never count against the database.
        if (w.size() > kind.word && !names.count(w[kind.word])) missing.push_back(w[kind.word]);
    }
    if (!missing.empty()) report.push_back(missingText(kind.label, statements.size(), missing));
}

// "GRANT ALL ON T TO [TRIGGER|PROCEDURE] X": the privileges the catalogue lists for it.
void checkGrants(db::Transaction& tx, std::vector<std::string>& report) {
    const auto rows = present(tx, "SELECT RDB$USER, RDB$RELATION_NAME, RDB$PRIVILEGE FROM RDB$USER_PRIVILEGES");
    const auto& grants = firebirdSchemaStatements(FirebirdGroup::Grants);
    std::vector<std::string> missing;
    for (const auto& g : grants) {
        auto w = words(g);
        // In GRANT ALL ON T TO X the grantee X is word 5; with TRIGGER or PROCEDURE before it, the
        // grantee moves to word 6.
        const std::size_t at = w.size() > 5 && (w[5] == "TRIGGER" || w[5] == "PROCEDURE") ? 6 : 5;
        if (w.size() <= at) continue;
        const std::string& user = w[at];
        // ALL requires each of the letters S, I, U, D and R for that grantee and table, and any
        // other grant is checked for S alone. A grant is reported once, at its first missing
        // letter.
        const std::string privileges = w[1] == "ALL" ? "SIUDR" : "S";
        for (char p : privileges)
            if (!rows.count(user + " " + w[3] + " " + p)) {
                missing.push_back(w[1] + " " + w[3] + " " + user);
                break;
            }
    }
    if (!missing.empty()) report.push_back(missingText("permisos", grants.size(), missing));
}

}  // namespace

std::vector<std::string> faltasFirebird(db::Transaction& tx) {
    std::vector<std::string> report;
    for (const auto& k : firebirdKinds) check(tx, k, firebirdSchemaStatements(k.group), report);
    checkGrants(tx, report);
    return report;
}

std::vector<std::string> completarFirebird(db::Connection& conn) {
    std::set<std::string> names, tables;
    {
        // The names present are read once, in a transaction committed before anything is created.
        auto tx = conn.begin(db::TxOptions::readCommittedNoWait());
        names = present(*tx, kFirebirdIndexes);
        tables = present(*tx, kFirebirdTables);
        tx->commit();
    }
    std::vector<std::string> failures;
    auto create = [&](const std::string& sql) {
        // No wait: a table another attachment is writing refuses the index at once
        // ("object ... is in use") instead of holding this caller until that one commits.
        auto tx = conn.begin(db::TxOptions::readCommittedNoWait());
        try {
            tx->execute(sql);
            tx->commit();
        } catch (const std::exception& e) {
            // A failed rollback is swallowed, so the text kept is the error that stopped the
            // statement.
            try {
                if (tx->active()) tx->rollback();
            } catch (const std::exception&) {}
            failures.push_back(std::string(e.what()) + " (" + sql + ")");
        }
    };
    for (const auto& sql : firebirdSchemaStatements(FirebirdGroup::ServerTables))
        if (!tables.count(words(sql)[2])) create(sql);
    for (const auto& sql : firebirdSchemaStatements(FirebirdGroup::Indexes)) {
        const auto w = words(sql);  // CREATE INDEX name ON table (...)
        // A missing table is reported as such; its index waits for a whole database.
        if (!names.count(w[2]) && tables.count(w[4])) create(sql);
    }
    return failures;
}

std::vector<std::string> faltasSQLite(db::Transaction& tx) {
    std::vector<std::string> report;
    for (const auto& k : sqliteKinds) check(tx, k, sqliteSchemaStatements(k.group), report);
    return report;
}

}  // namespace v5::exchange
