#pragma once
// An empty ERP database with the stand-in's schema and procedures: tests insert exactly
// the rows they need.

#include "TestEnv.h"

namespace v5::test {

class ScratchErp : public ScratchFirebird {
public:
    ScratchErp();
};

}  // namespace v5::test
