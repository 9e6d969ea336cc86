#include "BenchErp.h"

#include <cstdio>
#include <filesystem>

#include "KeptDatabase.h"
#include "SqlScript.h"
#include "StandinData.h"
#include "TestFiles.h"

namespace v5::bench {

namespace fs = std::filesystem;

std::string benchLargeErp() {
    const fs::path erp = fs::path(V5_SOURCE_DIR) / "tools/erp";
    std::uint64_t key = 0;
    for (const char* f : {"erp-schema.sql", "erp-procedures.sql", "StandinData.cpp", "StandinData.h", "StandinNames.h"})
        key = test::fnv1a(test::readFile(erp / f), key);
    const fs::path file =
        test::keptDatabase({.folder = "v5-erp-templates", .family = "bench-large", .key = key, .extension = ".gdb"},
                           [&](db::FirebirdConnection& conn) {
                               std::printf("building the bench-large ERP once (a minute or two)\n");
                               std::fflush(stdout);
                               erp::runSqlFile(conn, (erp / "erp-schema.sql").string());
                               erp::runSqlFile(conn, (erp / "erp-procedures.sql").string());
                               erp::GenerateOptions o;
                               o.size = *erp::standinSize("bench-large");
                               o.today = db::Timestamp{2024, 6, 15};
                               erp::generateStandinData(conn, o);
                           });
    // Callers that need a plain path strip this "localhost:" prefix again.
    return "localhost:" + file.string();
}

}  // namespace v5::bench
