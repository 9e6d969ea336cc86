#pragma once
// A loader test suite over the engines: one scratch ERP for the whole suite, filled once
// with the suite's own rows (Suite::fillErp), and a fresh harness per test, signed in on
// that ERP with an exchange database of the test's engine (see LoaderHarness.h).

#include <gtest/gtest.h>

#include <string>

#include "ExchangeDb.h"
#include "ScratchErp.h"
#include "db/Database.h"

namespace v5::test {

template <typename Suite, typename Harness>
class LoaderSuite : public ::testing::TestWithParam<db::Engine> {
public:
    static void SetUpTestSuite() {
        erp_ = new ScratchErp();
        auto tx = erp_->conn().begin();
        Suite::fillErp(*tx);
        tx->commit();
    }
    static void TearDownTestSuite() {
        delete erp_;
        erp_ = nullptr;
    }

protected:
    db::Engine engine() const { return GetParam(); }
    bool firebird() const { return engine() == db::Engine::Firebird; }

    static inline ScratchErp* erp_ = nullptr;
    Harness h{GetParam(), erp_->file().string()};
};

// The engine's name as a parameterised test's name.
inline std::string engineParamName(const ::testing::TestParamInfo<db::Engine>& info) {
    return engineName(info.param);
}

}  // namespace v5::test
