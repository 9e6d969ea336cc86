// Every data set of every loader area against the exchange schema of each engine: the
// merge declaration's columns (and the mark on Firebird) and the emptying statement must
// all exist, so a catalogue row cannot drift from the schema unnoticed.

#include <gtest/gtest.h>

#include <memory>

#include "ExchangeDb.h"
#include "loaders/EnginePolicy.h"
#include "operations/LoadOperation.h"

using namespace v5;

namespace {

class Catalogue : public ::testing::TestWithParam<db::Engine> {
protected:
    static void SetUpTestSuite() {
        firebird_ = new test::ExchangeDb(db::Engine::Firebird);
        sqlite_ = new test::ExchangeDb(db::Engine::Sqlite);
    }
    static void TearDownTestSuite() {
        delete firebird_;
        delete sqlite_;
    }
    test::ExchangeDb& db() { return GetParam() == db::Engine::Firebird ? *firebird_ : *sqlite_; }

    static test::ExchangeDb* firebird_;
    static test::ExchangeDb* sqlite_;
};

test::ExchangeDb* Catalogue::firebird_ = nullptr;
test::ExchangeDb* Catalogue::sqlite_ = nullptr;

TEST_P(Catalogue, EveryDataSetMatchesTheExchangeSchema) {
    const auto& engine = loaders::EnginePolicy::of(GetParam());
    for (const auto& area : operations::loadAreas()) {
        ASSERT_FALSE(area.catalogue().empty()) << area.name;
        for (const auto& d : area.catalogue()) {
            SCOPED_TRACE(area.name + "/" + d.name);
            EXPECT_FALSE(d.switchName.empty());
            loaders::MergeTable t = d.mergeTable(GetParam());
            EXPECT_EQ(t.table, d.table);
            std::string columns = engine.locator;
            for (const auto& c : t.columns) columns += ", " + c;
            if (engine.hasActualizarSN) columns += ", ACTUALIZARSN";
            auto tx = db().conn().begin();
            EXPECT_NO_THROW(tx->prepare("SELECT " + columns + " FROM " + t.table));
            if (!d.emptying.empty()) {
                EXPECT_NO_THROW(tx->prepare(d.emptying));
            }
            for (auto k : t.key) EXPECT_LT(k, t.columns.size());
            tx->rollback();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothEngines, Catalogue, ::testing::Values(db::Engine::Firebird, db::Engine::Sqlite),
                         [](const auto& info) { return test::engineName(info.param); });

}  // namespace
