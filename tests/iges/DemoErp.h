#pragma once
// A copy of the demo ERP (seeded, reference day fixed) with the rows the stand-in tablets'
// fixtures expect of it, listed in the administration database for the test only, so
// that the CLI signs in to it by name as an operator signs in to the real one.

#include <filesystem>
#include <string>

#include "TestEnv.h"

namespace v5::test {

class DemoErp {
public:
    DemoErp();
    ~DemoErp();
    DemoErp(const DemoErp&) = delete;
    DemoErp& operator=(const DemoErp&) = delete;

    std::string dsn() const { return "localhost:" + file_.string(); }
    const std::string& name() const { return name_; }  // in the administration database

private:
    TempDir dir_;
    std::filesystem::path file_;
    std::string name_;
    long long listing_ = 0;
};

}  // namespace v5::test
