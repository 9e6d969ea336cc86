// Requests the tablet leaves, against the exchange database's own procedure.

#include <gtest/gtest.h>

#include "TabletExchange.h"
#include "TabletSim.h"

using namespace v5;
using db::Timestamp;
using db::Value;
using tabletsim::RequestInput;

namespace {

TEST(TabletRequest, PendingRequestComesBackUntilTheTabletHasReceivedItsAnswer) {
    test::ExchangeFirebird fb;
    const Timestamp morning{2024, 5, 2, 9, 30, 0, 0}, noon{2024, 5, 2, 12, 0, 0, 0};
    enum class Before { Nothing, ServerAnswersFirst, TabletReceives };
    struct Call {
        const char* what;
        Before before;
        RequestInput input;
        int sameAs;  // index of the earlier call whose request comes back; -1: a new one
        bool answered;
    };
    // The second call repeats the first (same type and class, empty code) with another day and
    // date, and gets request 0 back unchanged. The third, for one client, is new. The fourth finds
    // request 0 answered by the server and reports it. After the tablet marks it received, the
    // fifth writes a new request.
    const Call calls[] = {
        {"all articles", Before::Nothing, {"E", "AR", "", {}, {}, morning}, -1, false},
        {"again, another day", Before::Nothing, {"E", "AR", "", {}, 3, noon}, 0, false},
        {"one client, for three delivery notes", Before::Nothing, {"E", "CL", "C50", {}, 3, morning}, -1, false},
        {"all articles once answered", Before::ServerAnswersFirst, {"E", "AR", "", {}, {}, noon}, 0, true},
        {"all articles once received", Before::TabletReceives, {"E", "AR", "", {}, {}, noon}, -1, false},
    };
    std::vector<std::int64_t> ids;
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        if (c.before == Before::ServerAnswersFirst) {
            auto tx = fb.conn().begin();
            tx->execute("UPDATE PETICIONES SET ACTUALIZADO_SN = 1 WHERE IDPETICIONES = ?", {ids[0]});
            tx->commit();
        }
        if (c.before == Before::TabletReceives) {
            // Only request 0 has been answered, so exactly one row is marked received.
            EXPECT_EQ(tabletsim::markReceived(fb.conn()), 1);
        }
        const auto r = tabletsim::leaveRequest(fb.conn(), c.input);
        // created is true only when no earlier request was reused.
        EXPECT_EQ(r.created, c.sameAs < 0);
        EXPECT_EQ(r.answered, c.answered);
        if (c.sameAs >= 0) {
            EXPECT_EQ(r.id, ids[static_cast<std::size_t>(c.sameAs)]);
        }
        ids.push_back(r.id);
    }

    // The rows as first written: the whole class without a code, one record with it.
    auto tx = fb.conn().begin();
    auto rows = tx->query(
        "SELECT IDPETICIONES, FECHA_PETICION, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, "
        "DIA_RUTA, ACTUALIZADO_SN, RECIBIDO_SN FROM PETICIONES ORDER BY IDPETICIONES");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].values, (std::vector<Value>{ids[0], morning, "E", "AR", "", 1, nullptr, 1, 1}));
    EXPECT_EQ(rows[1].values, (std::vector<Value>{ids[2], morning, "E", "CL", "C50", 0, 3, 0, 0}));
    EXPECT_EQ(rows[2].values, (std::vector<Value>{ids[4], noon, "E", "AR", "", 1, nullptr, 0, 0}));
}

// What the next synchronisation takes: the answered requests not yet received, no others.
TEST(TabletRequest, TheAnsweredRequestsAreListedUntilReceived) {
    test::ExchangeFirebird fb;
    // This request is answered below; the second one stays unanswered and must not be listed.
    const auto one = tabletsim::leaveRequest(fb.conn(), {"E", "CL", "C50", {}, 3, {}});
    (void)tabletsim::leaveRequest(fb.conn(), {"E", "AR", "", {}, {}, {}});
    {
        auto tx = fb.conn().begin();
        tx->execute("UPDATE PETICIONES SET ACTUALIZADO_SN = 1 WHERE IDPETICIONES = ?", {one.id});
        tx->commit();
    }
    auto tx = fb.conn().begin();
    const auto answered = tabletsim::answeredRequests(*tx);
    tx->commit();
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].id, one.id);
    // The fields are joined so that type, class and code are compared at once.
    EXPECT_EQ(answered[0].type + answered[0].kind + answered[0].code, "ECLC50");
    EXPECT_EQ(answered[0].all, 0);
    EXPECT_EQ(answered[0].day, 3);

    // markReceived counts the one answered request, and nothing is listed afterwards.
    EXPECT_EQ(tabletsim::markReceived(fb.conn()), 1);
    auto after = fb.conn().begin();
    EXPECT_TRUE(tabletsim::answeredRequests(*after).empty());
}

TEST(TabletRequest, WhatTheRequestColumnsRefuseIsRefusedBeforeWriting) {
    test::ExchangeFirebird fb;
    // Refused: type "X", class "ZZ", 2 in the fourth field, a route day of 0 or 32, and a
    // 26-character code.
    const RequestInput bad[] = {
        {"X", "AR", "", {}, {}, {}},   {"E", "ZZ", "", {}, {}, {}},    {"E", "AR", "", 2, {}, {}},
        {"E", "CL", "C50", {}, 0, {}}, {"E", "CL", "C50", {}, 32, {}}, {"E", "CL", std::string(26, 'C'), {}, {}, {}},
    };
    for (const auto& input : bad) {
        SCOPED_TRACE(input.type + "/" + input.kind + "/" + input.code);
        EXPECT_THROW(tabletsim::leaveRequest(fb.conn(), input), tabletsim::UsageError);
    }
    auto tx = fb.conn().begin();
    // Every call fails before writing, so the table stays empty.
    EXPECT_EQ(tx->scalar("SELECT COUNT(*) FROM PETICIONES").asInt(), 0);
}

}  // namespace
