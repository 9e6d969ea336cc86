/*
 * Creates an ERP database with only schema and procedures, for tests to fill. ErpChange applies a
 * list of statements in one transaction when it is built and runs its undo list the same way when
 * it is destroyed.
 */
#include "ScratchErp.h"

#include "SqlScript.h"

namespace v5::test {

// The schema runs before the procedures, presumably because the procedures use the schema's
// tables.
ScratchErp::ScratchErp() : ScratchFirebird("erp.fdb") {
    erp::runSqlFile(conn(), V5_SOURCE_DIR "/tools/erp/erp-schema.sql");
    erp::runSqlFile(conn(), V5_SOURCE_DIR "/tools/erp/erp-procedures.sql");
}

ErpChange::ErpChange(ScratchFirebird& erp, std::vector<std::string> change, std::vector<std::string> undo)
    : erp_(erp), undo_(std::move(undo)) {
    run(change);
}

// A destructor must not throw, so a failed undo is swallowed and its rows stay behind.
ErpChange::~ErpChange() {
    try {
        run(undo_);
    } catch (...) {
        // The next test shows what was left.
    }
}

// The commit comes after the last statement, so an exception from any statement leaves nothing
// committed.
void ErpChange::run(const std::vector<std::string>& statements) {
    auto tx = erp_.conn().begin();
    for (const auto& sql : statements) tx->execute(sql);
    tx->commit();
}

}  // namespace v5::test
