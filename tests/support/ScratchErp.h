#pragma once
// An empty ERP database with the stand-in's schema and procedures: tests insert exactly
// the rows they need.

#include <string>
#include <vector>

#include "TestEnv.h"

namespace v5::test {

class ScratchErp : public ScratchFirebird {
public:
    ScratchErp();
};

// A change to an ERP that a suite's tests share, made for one test and undone when it ends.
class ErpChange {
public:
    ErpChange(ScratchFirebird& erp, std::vector<std::string> change, std::vector<std::string> undo);
    ~ErpChange();
    ErpChange(const ErpChange&) = delete;
    ErpChange& operator=(const ErpChange&) = delete;

private:
    void run(const std::vector<std::string>& statements);
    ScratchFirebird& erp_;
    std::vector<std::string> undo_;
};

}  // namespace v5::test
