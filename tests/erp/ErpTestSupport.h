#pragma once
// Throwaway stand-in ERP databases for tests: each test gets its own copy of a small
// database (schema and procedures, plus the fixture or generated data). The database
// copied is built once and kept between test programs, keyed by what went into it.

#include <memory>
#include <string>

#include "TestEnv.h"
#include "db/Firebird.h"

namespace v5::test {

class ErpDatabase {
public:
    enum class Content {
        SchemaOnly,  // empty tables
        Fixture,     // erp-common.sql, then the program's fixture script: rows with fixed ids
        Generated,   // generator data of a small size, seed 5301, reference day 2024-06-15
    };
    explicit ErpDatabase(Content content = Content::Fixture);
    ~ErpDatabase();
    ErpDatabase(const ErpDatabase&) = delete;
    ErpDatabase& operator=(const ErpDatabase&) = delete;

    db::FirebirdConnection& conn() { return *conn_; }
    std::string dsn() const { return "localhost:" + file_.string(); }
    std::unique_ptr<db::FirebirdConnection> attachAgain() const;

private:
    TempDir dir_;
    std::filesystem::path file_;
    std::unique_ptr<db::FirebirdConnection> conn_;
};

// The text of a failure, for checking its message; empty when nothing failed.
template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace v5::test
