// Collection documents: numbering, collecting, and the clean-up of left-over cents.

#include <gtest/gtest.h>

#include "ErpTestSupport.h"

using namespace v5;
using db::StoredProcedure;
using db::Timestamp;
using db::Value;

namespace {

// Each test gets a fresh ERP database and one open transaction, and every helper works through
// that transaction.
class CollectionsTest : public ::testing::Test {
protected:
    test::ErpDatabase erp;
    std::unique_ptr<db::Transaction> tx = erp.conn().begin();

    int newNumber(int company) {
        StoredProcedure p(*tx, "PROBTENERNUMERODOCUMENTOCOBRO");
        p.set("PAREMPRESA", company);
        p.execute();
        return static_cast<int>(p.get("PARNUMERODOCUMENTO").asInt());
    }
    // Inserts a document for company 1 and customer 1000, using the next collection number. The
    // state defaults to "B" and the invoice is "FA/9-" plus the number. The id is found again by
    // that number.
    int draft(double amount, const char* state = "B") {
        int number = newNumber(1);
        tx->execute(
            "INSERT INTO DOCUMENTOSCOBRO (NUMERODOCUMENTO, IMPORTEDOCUMENTO, ESTADO, EMPRESA, "
            "CLIENTEORIGEN, FACTURAVTO, FECHAVTOREAL) VALUES (?, ?, ?, 1, 1000, ?, '2024-07-15')",
            {number, amount, state, "FA/9-" + std::to_string(number)});
        return static_cast<int>(
            tx->scalar("SELECT IDDOCUMENTOSCOBRO FROM DOCUMENTOSCOBRO WHERE NUMERODOCUMENTO = ?", {number}).asInt());
    }
    void collect(int document, Value date, const std::string& remark) {
        StoredProcedure p(*tx, "PRCOBRARDOCUMENTOPDA");
        p.set("PARIDDOCUMENTOCOBRO", document).set("PARFECHA", date).set("PAROBSERVACIONES", remark);
        p.execute();
    }
};

// Numbering starts at 1 for each company and skips a number already in use. With 3 entered by
// hand, the call after 2 returns 4.
TEST_F(CollectionsTest, NumbersPerCompanyWithoutRepeats) {
    EXPECT_EQ(newNumber(1), 1);
    EXPECT_EQ(newNumber(1), 2);
    EXPECT_EQ(newNumber(2), 1) << "each company counts on its own";
    tx->execute("INSERT INTO DOCUMENTOSCOBRO (NUMERODOCUMENTO, IMPORTEDOCUMENTO, EMPRESA) VALUES (3, 10, 1)");
    EXPECT_EQ(newNumber(1), 4) << "a number entered by hand is skipped";
    std::string unknown = test::errorOf([&] { newNumber(9); });
    EXPECT_NE(unknown.find("Empresa desconocida: 9"), std::string::npos) << unknown;
}

// Collecting sets state X, the full collected amount, the reception date and the remark, and
// writes one movement. Each refusal below must leave the movement count at 1.
TEST_F(CollectionsTest, ADraftIsCollectedOnceInFull) {
    int doc = draft(102.43);
    collect(doc, Timestamp{2024, 6, 20}, "Cobro por iPAD en Metálico de la Factura FA/9-1");
    auto row = tx->query(
        "SELECT ESTADO, IMPORTECOBRADO, FECHARECEPCION, OBSERVACIONES FROM DOCUMENTOSCOBRO "
        "WHERE IDDOCUMENTOSCOBRO = ?",
        {doc})[0];
    EXPECT_EQ(row["ESTADO"].asText(), "X");
    EXPECT_DOUBLE_EQ(row["IMPORTECOBRADO"].asDouble(), 102.43);
    EXPECT_EQ(row["FECHARECEPCION"].asTimestamp(), (Timestamp{2024, 6, 20}));
    EXPECT_EQ(row["OBSERVACIONES"].asText(), "Cobro por iPAD en Metálico de la Factura FA/9-1");
    auto moves = tx->query("SELECT IMPORTE, ESTADO FROM MOVIMIENTOSCOBRO WHERE DOCUMENTOCOBRO = ?", {doc});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_DOUBLE_EQ(moves[0]["IMPORTE"].asDouble(), 102.43);

    struct Refusal {
        int document;
        Value date;
        const char* message;
    };
    const Refusal refusals[] = {
        {doc, Timestamp{2024, 6, 21}, "no esta pendiente (estado X)"},
        {4711, Timestamp{2024, 6, 21}, "documento de cobro desconocido: 4711"},
        {draft(5), Value(), "falta la fecha del cobro"},
    };
    for (const auto& r : refusals) {
        std::string error = test::errorOf([&] { collect(r.document, r.date, "otra vez"); });
        EXPECT_NE(error.find(r.message), std::string::npos) << error;
    }
    EXPECT_EQ(tx->scalar("SELECT COUNT(*) FROM MOVIMIENTOSCOBRO").asInt(), 1);
}

// Drafts of 0.004 and -0.009 are removed, so both signs count. The 0.01 draft stays, as do the
// collected one in state X and the one in state "F".
TEST_F(CollectionsTest, CleanUpRemovesOnlyDraftsBelowOneCent) {
    draft(0.004);
    draft(-0.009);
    int cent = draft(0.01);
    int collected = draft(0.004);
    collect(collected, Timestamp{2024, 6, 20}, "");
    int returned = draft(0.005, "F");
    StoredProcedure cleanUp(*tx, "PRBORRAR_VTOS_MENORES_DE_1_CTM");
    cleanUp.execute();
    EXPECT_EQ(cleanUp.get("PARBORRADOS").asInt(), 2);
    auto left = tx->query("SELECT IDDOCUMENTOSCOBRO FROM DOCUMENTOSCOBRO ORDER BY IDDOCUMENTOSCOBRO");
    std::vector<std::int64_t> ids;
    for (const auto& r : left) ids.push_back(r[0].asInt());
    EXPECT_EQ(ids, (std::vector<std::int64_t>{cent, collected, returned}));
}

}  // namespace
