#include "ScratchErp.h"

#include "SqlScript.h"

namespace v5::test {

ScratchErp::ScratchErp() : ScratchFirebird("erp.fdb") {
    erp::runSqlFile(conn(), V5_SOURCE_DIR "/tools/erp/erp-schema.sql");
    erp::runSqlFile(conn(), V5_SOURCE_DIR "/tools/erp/erp-procedures.sql");
}

}  // namespace v5::test
