#pragma once
// An agent's Firebird exchange database and a copy of a small ERP that agree on ids, with a
// signed-in session open on both: what the import tests, the order benchmark and the
// limbo tests start from. Orders and new clients are written as a tablet writes them.

#include <cstdint>
#include <string>
#include <vector>

#include "ErpTestSupport.h"
#include "ExchangeDatabases.h"
#include "RecordingPorts.h"
#include "TabletSim.h"
#include "TestEnv.h"
#include "intake/ClientImport.h"
#include "intake/OrderImport.h"
#include "session/DatosSesion.h"

namespace v5::test {

// A fresh Firebird exchange database: a copy of one built once from the schema statements
// (and kept between test programs), so that each test gets its own in a moment.
class ExchangeCopy {
public:
    ExchangeCopy();
    ~ExchangeCopy();
    ExchangeCopy(const ExchangeCopy&) = delete;
    ExchangeCopy& operator=(const ExchangeCopy&) = delete;
    db::FirebirdConnection& conn() { return *conn_; }
    const std::filesystem::path& file() const { return file_; }
    std::string dsn() const { return "localhost:" + file_.string(); }

private:
    TempDir dir_;
    std::filesystem::path file_;
    std::unique_ptr<db::FirebirdConnection> conn_;
};

class IntakeFixture {
public:
    IntakeFixture();
    ~IntakeFixture();

    // An order of the client (its tablet code) with lines "ARTICLE:QTY:PRICE" and the
    // tablet's number; returns the exchange order's id.
    std::int64_t order(const std::string& client, const std::vector<std::string>& lines, std::int64_t number);
    // A client registered on the tablet; returns its tablet id.
    std::int64_t newClient(const std::string& code, const std::string& name,
                           const std::vector<std::pair<std::string, std::string>>& fields = {});

    intake::OrderReport importOrders(intake::OrderImportOptions options = {});
    intake::ClientReport importClients();

    std::vector<db::Row> erpRows(const std::string& sql, const std::vector<db::Value>& params = {});
    std::vector<db::Row> exchangeRows(const std::string& sql, const std::vector<db::Value>& params = {});
    void erpRun(const std::string& sql, const std::vector<db::Value>& params = {});
    void exchangeRun(const std::string& sql, const std::vector<db::Value>& params = {});
    std::vector<std::string> logTitles();  // the activity log's titles so far

    ErpDatabase erp{ErpDatabase::Content::Fixture};
    ExchangeCopy exchange;
    RecordingPorts ports;
    session::TDatosSesion datos{ports, ports};
};

}  // namespace v5::test
