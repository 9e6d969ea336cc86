// The rows a tablet would take at its next synchronisation.

#include <gtest/gtest.h>

#include <algorithm>

#include "TabletExchange.h"
#include "TabletSim.h"

using namespace v5;
using db::Value;

namespace {

TEST(TabletMarked, CountsAndKeysOfTheRowsMarkedForTheTablet) {
    test::TabletExchange fb;
    {
        auto tx = fb.conn().begin();
        // Only these two articles are marked, so ARTICULOS must list exactly their ids and codes.
        // The expected counts 2 + 0 + 1 + 1 + 2 add up to the 6 checked below.
        tx->execute("UPDATE ARTICULOS SET ACTUALIZARSN = 1 WHERE IDARTICULOS IN (11, 13)");
        tx->execute("UPDATE CLIENTES_RUTAS SET ACTUALIZARSN = 1");
        tx->commit();
    }
    // The order tables' triggers mark what the tablet writes, too.
    tabletsim::OrderInput order;
    order.client = "C50";
    order.lines = {tabletsim::parseOrderLine("AGUA15:1"), tabletsim::parseOrderLine("CERV33:1")};
    const auto written = tabletsim::writeOrder(fb.conn(), order);

    auto tx = fb.conn().begin();
    // An empty table list means every table, and true asks for each marked row's key values as
    // well as the count.
    const auto all = tabletsim::markedRows(*tx, {}, true);
    // Requests stay out of the listing even though the order just wrote one.
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const auto& m) { return m.table == "PETICIONES"; }));
    struct Expected {
        const char* table;
        std::int64_t count;
        std::vector<std::string> keys;
        std::vector<std::vector<Value>> rows;
    };
    const Expected expected[] = {
        {"ARTICULOS", 2, {"IDARTICULOS", "CODIGO"}, {{11, "CERV33"}, {13, "VINO75"}}},
        {"CLIENTES", 0, {"IDCLIENTES", "CODIGO"}, {}},
        {"CLIENTES_RUTAS", 1, {"CLIENTE_ID", "RUTA_ID"}, {{50, 7}}},
        {"PEDIDOSVENTA", 1, {"IDPEDIDOSVENTA"}, {{written.orderId}}},
        {"LINEASPEDIDOVENTA", 2, {"IDLINEASPEDIDOVENTA"}, {{written.lineIds[0]}, {written.lineIds[1]}}},
    };
    std::int64_t listed = 0;
    for (const auto& m : all) listed += m.count;
    EXPECT_EQ(listed, 6);  // nothing else is marked
    for (const auto& e : expected) {
        SCOPED_TRACE(e.table);
        // Each expected table is looked up by name, so the order of the listing is not checked
        // here.
        auto it = std::find_if(all.begin(), all.end(), [&](const auto& m) { return m.table == e.table; });
        ASSERT_NE(it, all.end());
        EXPECT_EQ(it->count, e.count);
        EXPECT_EQ(it->keyColumns, e.keys);
        EXPECT_EQ(it->rows, e.rows);
    }

    // Chosen tables in any case, each once, without rows unless asked.
    const auto some = tabletsim::markedRows(*tx, {"articulos", "ARTICULOS", "Tarifas"});
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0].table, "ARTICULOS");
    EXPECT_EQ(some[0].count, 2);
    EXPECT_TRUE(some[0].rows.empty());
    EXPECT_EQ(some[1].table, "TARIFAS");
    EXPECT_EQ(some[1].count, 0);
    // PETICIONES is refused when named, just like a table that does not exist.
    for (const char* bad : {"PETICIONES", "NOEXISTE"})
        EXPECT_THROW(tabletsim::markedRows(*tx, {bad}), tabletsim::InputError) << bad;
}

}  // namespace
