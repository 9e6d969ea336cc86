// The stand-in ERP's price routine and document numbering, on the real server.

#include <gtest/gtest.h>

#include "ErpTestSupport.h"

using namespace v5;
using db::StoredProcedure;
using db::Timestamp;
using db::TxOptions;
using db::Value;

namespace {

// One row of the price table below: client and article ids, the quantity, the day asked about and
// the delivery address, then the price and discount percentage the procedure must return. An empty
// address Value asks without any delivery address; `what` names the case in failure messages.
struct PriceCase {
    const char* what;
    int client, article;
    double quantity;
    Timestamp date;
    Value address;
    double price, discount;
};

// Fixture: client 1000 plain (tariff 1, 7 % on the water family), 1001 with special
// prices (10.00 for beer, 9.50 at delivery address 500, 1.00 for water until 2000),
// 1003 in the exempt regime. Beer: 12.00 from 1, 11.00 with 5 % from 10. Water: 2.40,
// offer 2.00 during 2000.
const PriceCase kPrices[] = {
    {"tariff band of small quantities", 1000, 101, 1, {2024, 6, 15}, {}, 12.00, 0},
    {"tariff band from ten on", 1000, 101, 12, {2024, 6, 15}, {}, 11.00, 5},
    {"band of a quantity below the first band", 1000, 101, 0.5, {2024, 6, 15}, {}, 12.00, 0},
    {"special price first", 1001, 101, 12, {2024, 6, 15}, {}, 10.00, 0},
    {"special price of the delivery address", 1001, 101, 1, {2024, 6, 15}, 500, 9.50, 0},
    {"special price of another address: the general one", 1001, 101, 1, {2024, 6, 15}, 999, 10.00, 0},
    {"special price while it is valid", 1001, 102, 1, {2000, 12, 31, 18}, {}, 1.00, 0},
    {"special price ended: the tariff", 1001, 102, 1, {2024, 6, 15}, {}, 2.40, 0},
    {"tariff offer while it runs", 1003, 102, 1, {2000, 6, 15}, {}, 2.00, 0},
    {"family condition replaces the discount", 1000, 102, 1, {2024, 6, 15}, {}, 2.40, 7},
    {"container from its own tariff row", 1000, 100, 3, {2024, 6, 15}, {}, 3.00, 0},
};

class PricesTest : public ::testing::Test {
protected:
    test::ErpDatabase erp;
};

// All cases share one transaction and one procedure object; clear() runs before each case, and all
// five inputs are set every time, the address even when it is empty.
TEST_F(PricesTest, PriceOfAnArticleForAClient) {
    auto tx = erp.conn().begin();
    StoredProcedure price(*tx, "PRBUSCARPRECIOVENTA");
    for (const auto& c : kPrices) {
        price.clear();
        price.set("parcliente", c.client)
            .set("pararticulo", c.article)
            .set("parcantidad", c.quantity)
            .set("parfecha", c.date)
            .set("pardireccionenvio", c.address);
        price.execute();
        ASSERT_TRUE(price.next()) << c.what;
        EXPECT_DOUBLE_EQ(price.get("parprecioventa").asDouble(), c.price) << c.what;
        EXPECT_DOUBLE_EQ(price.get("pardescuento").asDouble(), c.discount) << c.what;
        // A second row would mean the routine answered one question with more than one price.
        EXPECT_FALSE(price.next()) << c.what << ": one row only";
    }
}

// Each question builds a fresh procedure inside errorOf, so a failed call cannot leave the object
// half used for the next one; ask is called a second time only to print the message when a check
// fails.
TEST_F(PricesTest, UnknownClientOrArticleIsRefusedByName) {
    auto tx = erp.conn().begin();
    auto ask = [&](int client, int article) {
        return test::errorOf([&] {
            StoredProcedure price(*tx, "PRBUSCARPRECIOVENTA");
            price.set("PARCLIENTE", client).set("PARARTICULO", article).set("PARCANTIDAD", 1.0);
            price.execute();
            price.next();
        });
    };
    // The message is matched as a substring and must carry the unknown id, here 4711.
    EXPECT_NE(ask(4711, 101).find("Cliente desconocido: 4711"), std::string::npos) << ask(4711, 101);
    EXPECT_NE(ask(1000, 4711).find("Articulo desconocido: 4711"), std::string::npos) << ask(1000, 4711);
}

// Next number of a series, reserved or only looked at, for the three kinds of
// documents the server numbers through the ERP.
struct Numbering {
    const char* procedure;
    const char* output;
    const char* table;
    int series;  // of company 1, counter as the fixture leaves it
    int firstNumber;
};
// The fixture leaves series 3's counter at 100, so its first number is 101; series 1 starts at 1.
const Numbering kNumberings[] = {
    {"PROBTENERNUMEROPEDIDOVENTA", "PARNUMEROPEDIDO", "PEDIDOSVENTA", 1, 1},
    {"PROBTENERNUMEROALBARANVENTA", "PARNUMEROALBARAN", "ALBARANESVENTA", 3, 101},
};

// PARACTUALIZAR 1 reserves the number by moving the series' counter, while 0 only reports what the
// next number would be. The output is read right after execute(), without calling next().
int nextNumber(db::Transaction& tx, const Numbering& n, int company, int series, int reserve) {
    StoredProcedure p(tx, n.procedure);
    p.set("PAREMPRESA", company).set("PARSERIEDOCUMENTO", series).set("PARACTUALIZAR", reserve);
    p.execute();
    return static_cast<int>(p.get(n.output).asInt());
}

// Traced for series 3: look 101, look 101, reserve 101, reserve 102, commit; a new transaction
// reserves 103 and rolls back, and the next one reserves 103 again.
TEST_F(PricesTest, ReservedNumbersFollowEachOtherWithoutGapsOrRepeats) {
    for (const auto& n : kNumberings) {
        SCOPED_TRACE(n.procedure);
        auto tx = erp.conn().begin();
        EXPECT_EQ(nextNumber(*tx, n, 1, n.series, 0), n.firstNumber);
        EXPECT_EQ(nextNumber(*tx, n, 1, n.series, 0), n.firstNumber) << "looking does not reserve";
        EXPECT_EQ(nextNumber(*tx, n, 1, n.series, 1), n.firstNumber);
        EXPECT_EQ(nextNumber(*tx, n, 1, n.series, 1), n.firstNumber + 1);
        tx->commit();
        auto later = erp.conn().begin();
        EXPECT_EQ(nextNumber(*later, n, 1, n.series, 1), n.firstNumber + 2) << "the counter was kept";
        later->rollback();
        auto again = erp.conn().begin();
        EXPECT_EQ(nextNumber(*again, n, 1, n.series, 1), n.firstNumber + 2) << "a rolled back number is free again";
    }
}

// The rows go in while the counter is still 100; the procedure passes over 101 and 102, returns
// 103 and stores 103 as the series' counter.
TEST_F(PricesTest, ANumberAlreadyTakenIsSkipped) {
    auto tx = erp.conn().begin();
    // a delivery note keyed in by hand with the series' next two numbers
    for (int number : {101, 102})
        tx->execute(
            "INSERT INTO ALBARANESVENTA (NUMERO, FECHAALBARAN, NOMBRECLIENTE, EMPRESA, SERIEDOCUMENTO, "
            "CLIENTE) VALUES (?, '2024-06-15', 'Bar', 1, 3, 1000)",
            {number});
    EXPECT_EQ(nextNumber(*tx, kNumberings[1], 1, 3, 1), 103);
    EXPECT_EQ(tx->scalar("SELECT ALBARANVENTA FROM SERIESDOCUMENTOS WHERE IDSERIESDOCUMENTOS = 3").asInt(), 103);
}

// Both transactions are read committed without waiting, so the second reservation fails at once
// with an update conflict instead of waiting for the first to end. Once the first commits, the
// second is rolled back and started again, and then it gets 2.
TEST_F(PricesTest, TwoSessionsNeverGetTheSameNumber) {
    auto other = erp.attachAgain();
    auto first = erp.conn().begin(TxOptions::readCommittedNoWait());
    auto second = other->begin(TxOptions::readCommittedNoWait());
    EXPECT_EQ(nextNumber(*first, kNumberings[0], 1, 1, 1), 1);
    std::string clash = test::errorOf([&] { nextNumber(*second, kNumberings[0], 1, 1, 1); });
    EXPECT_NE(clash.find("update conflicts with concurrent update"), std::string::npos) << clash;
    first->commit();
    second->rollback();
    second->start();
    EXPECT_EQ(nextNumber(*second, kNumberings[0], 1, 1, 1), 2);
}

// Every check asks for a reservation, and each message names the series or company that was asked
// for.
TEST_F(PricesTest, NumberingRefusesASeriesOfAnotherCompanyOrAnUnknownOne) {
    auto tx = erp.conn().begin();
    auto error = [&](int company, int series) {
        return test::errorOf([&] { nextNumber(*tx, kNumberings[0], company, series, 1); });
    };
    EXPECT_NE(error(1, 9).find("La serie de documentos 9 no es de la empresa 1"), std::string::npos);
    EXPECT_NE(error(1, 77).find("Serie de documentos desconocida: 77"), std::string::npos);
    EXPECT_NE(error(8, 1).find("Empresa desconocida: 8"), std::string::npos);
}

}  // namespace
