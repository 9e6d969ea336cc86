// erp-generate: fills an empty stand-in Kelmora5 ERP database (schema and procedures
// already installed, as scripts/erp-standin does) with seeded data of a given size.
// The administrator's credentials come from ISC_USER / ISC_PASSWORD, as for isql.

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iomanip>
#include <iostream>

#include "SqlScript.h"
#include "StandinData.h"
#include "platform/FirebirdInstallation.h"

namespace {

// Uses ISC_PASSWORD only when it is set and not empty; otherwise it falls back to the platform's
// stored administrator password.
std::string password() {
    if (const char* p = std::getenv("ISC_PASSWORD"); p && *p) return p;
    return v5::platform::debianSysdbaPassword();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Fills the stand-in Kelmora5 ERP database with seeded demo or benchmark data"};
    // An empty `today` means no --today was given, and the options keep their own default day.
    std::string database, sizeName = "demo", today;
    std::uint64_t seed = 5301;
    std::vector<std::string> scripts;
    app.add_option("--database", database, "the ERP database, e.g. localhost:/var/lib/vendalta5-standin/PENALARA.GDB")
        ->required();
    // The check limits --size to the names that standinSizeNames returns. The dereference of the
    // optional size below relies on this check and does no test of its own.
    app.add_option("--size", sizeName, "demo, bench or bench-large")->check(CLI::IsMember(v5::erp::standinSizeNames()));
    app.add_option("--seed", seed, "seed of the generator (same seed and day, same data)");
    app.add_option("--today", today, "reference day YYYY-MM-DD (default: today)");
    app.add_option("--create", scripts,
                   "create the database first and run these SQL scripts in it (schema, procedures)");
    CLI11_PARSE(app, argc, argv);

    try {
        v5::erp::GenerateOptions options;
        options.size = *v5::erp::standinSize(sizeName);
        options.seed = seed;
        // Any time given is dropped by dateOnly. A malformed day throws here and ends the run with
        // exit code 1.
        if (!today.empty()) options.today = v5::db::Timestamp::fromString(today).dateOnly();
        options.progress = [](const std::string& step) { std::cout << "erp-generate: " << step << std::endl; };

        const char* user = std::getenv("ISC_USER");
        // An unset or empty ISC_USER falls back to SYSDBA.
        v5::db::FirebirdParams params{database, user && *user ? user : "SYSDBA", password(), ""};
        std::unique_ptr<v5::db::FirebirdConnection> conn;
        // With --create, the database is created first and the scripts are run in the order they
        // were given. Without it, an existing database is attached.
        if (!scripts.empty()) {
            conn = v5::db::FirebirdConnection::create(params);
            for (const auto& script : scripts) v5::erp::runSqlFile(*conn, script);
        } else {
            conn = v5::db::FirebirdConnection::attach(params);
        }
        auto report = v5::erp::generateStandinData(*conn, options);
        std::size_t total = 0;
        for (const auto& [table, rows] : report.rows) total += rows;
        std::cout << "erp-generate: " << sizeName << ": " << total << " rows in " << report.rows.size()
                  << " tables, generated in " << std::fixed << std::setprecision(1) << report.seconds << " s"
                  << std::endl;
        // The map's operator[] prints 0 for a table that has no entry. It also inserts that entry,
        // but only after the total has been counted.
        for (const char* t : {"ARTICULOS", "INTERVALOSTARIFASARTICULOS", "CLIENTES", "ALBARANESVENTA",
                              "LINEASALBARANVENTA", "PRECIOSESPARTVENTA"})
            std::cout << "  " << t << ": " << report.rows[t] << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "erp-generate: " << e.what() << std::endl;
        return 1;
    }
}
