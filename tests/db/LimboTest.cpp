// Transactions a two-phase commit left in limbo, ended alike in every database. The limbo is
// real: a helper process prepares a transaction across two databases and ends before the
// second phase.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include "TestEnv.h"
#include "db/Limbo.h"

// posix_spawn is handed this process's environment, so the helper sees the same settings as the
// test when it attaches.
extern char** environ;

using namespace v5;
using db::LimboAction;
using db::TransactionState;

namespace {

// What the client library wrote for a transaction prepared in a.fdb (number 2) and b.fdb
// (number 2) from host "vm".
const db::Bytes kDescription = {0x01, 0x01, 0x02, 'v', 'm', 0x02, 0x12, 'l',  'o',  'c',  'a',  'l',  'h',  'o',  's',
                                't',  ':',  '/',  't', '/', 'a',  '.',  'f',  'd',  'b',  0x03, 0x04, 0x02, 0x00, 0x00,
                                0x00, 0x02, 0x12, 'l', 'o', 'c',  'a',  'l',  'h',  'o',  's',  't',  ':',  '/',  't',
                                '/',  'b',  '.',  'f', 'd', 'b',  0x03, 0x04, 0x02, 0x00, 0x00, 0x00};

}  // namespace

// The first check expects both participants back in recorded order, each with its connection
// string and transaction number. The next three expect an empty list: dropping the last three
// bytes, changing the leading version byte to 9, and no bytes at all.
TEST(LimboDescription, NamesEveryParticipant) {
    EXPECT_EQ(db::parseTransactionDescription(kDescription),
              (std::vector<db::TwoPhaseParticipant>{{"localhost:/t/a.fdb", 2}, {"localhost:/t/b.fdb", 2}}));
    db::Bytes cut(kDescription.begin(), kDescription.end() - 3);
    EXPECT_TRUE(db::parseTransactionDescription(cut).empty()) << "a description cut short is not trusted";
    db::Bytes other = kDescription;
    other[0] = 9;
    EXPECT_TRUE(db::parseTransactionDescription(other).empty()) << "an unknown version";
    EXPECT_TRUE(db::parseTransactionDescription({}).empty());
}

// The server part of a connection string compares without case, but the path part must match
// exactly. A drive letter belongs to the path, so "C:" and "c:" name different databases.
TEST(LimboDescription, ServerNamesCompareWithoutCase) {
    EXPECT_TRUE(db::sameDatabase("localHost:/var/lib/x.gdb", "localhost:/var/lib/x.gdb"));
    EXPECT_FALSE(db::sameDatabase("localhost:/var/lib/X.gdb", "localhost:/var/lib/x.gdb"));
    EXPECT_FALSE(db::sameDatabase("C:\\DATOS\\X.GDB", "c:\\DATOS\\X.GDB")) << "a drive is part of the path";
}

// decideLimbo gets the states of the other sides only. The table expects Commit when every other
// side is Limbo or Committed, and Rollback when any side is RolledBack, even next to a Limbo one.
// It expects Leave for Active, for Unknown (also beside Limbo) and for an empty list.
TEST(LimboDecision, CommitsOnlyWhenEverySideWasPrepared) {
    using S = TransactionState;
    struct Case {
        std::vector<S> others;
        LimboAction action;
    };
    for (const auto& c : std::vector<Case>{
             {{S::Limbo}, LimboAction::Commit},
             {{S::Committed}, LimboAction::Commit},
             {{S::RolledBack}, LimboAction::Rollback},
             {{S::Active}, LimboAction::Leave},
             {{S::Unknown}, LimboAction::Leave},
             {{S::Limbo, S::RolledBack}, LimboAction::Rollback},
             {{S::Limbo, S::Unknown}, LimboAction::Leave},
             {{}, LimboAction::Leave},
         }) {
        std::string states;
        // States are printed as their integer values, so a failing row of the table can be told
        // apart.
        for (auto s : c.others) states += std::to_string(static_cast<int>(s)) + " ";
        EXPECT_EQ(db::decideLimbo(c.others), c.action) << states;
    }
}

namespace {

// Each instance creates fresh scratch databases a.fdb and b.fdb, each holding table T with one
// integer column.
class TwoDatabases {
public:
    TwoDatabases() {
        for (auto* d : {&a, &b}) d->ddl({"CREATE TABLE T (X INTEGER)"});
    }

    // A transaction that inserts x in both, left prepared (in both, or in the first only)
    // by a process that is gone.
    void leaveInLimbo(int x, bool onlyFirst = false) {
        const std::string sql = "INSERT INTO T VALUES (" + std::to_string(x) + ")";
        const std::string da = a.dsn(), db = b.dsn();
        // The helper gets the insert once per database; "first" makes it prepare only in a,
        // "across" prepares in both.
        const char* argv[] = {
            LIMBO_MAKER, onlyFirst ? "first" : "across", da.c_str(), sql.c_str(), db.c_str(), sql.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, LIMBO_MAKER, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A nonzero exit means the helper failed before preparing, so nothing was left in limbo.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The server lets go of the dead process's attachments on its own time.
        for (auto* d : {&a, &b}) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Polls every 20 ms and fails the test once 10 seconds pass with any attachment from
            // the helper's pid still listed.
            while (count(*d, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = " + std::to_string(pid)) >
                   0) {
                ASSERT_LT(std::chrono::steady_clock::now(), until);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        ASSERT_EQ(a.conn().limboTransactions().size(), 1u);
        // In "first" mode b's transaction was never prepared, so b lists no limbo transaction.
        ASSERT_EQ(b.conn().limboTransactions().size(), onlyFirst ? 0u : 1u);
    }

    // Uses a read-committed wait transaction and commits it after reading the single value.
    static long long count(test::ScratchFirebird& d, const std::string& sql) {
        auto tx = d.conn().begin(db::TxOptions::readCommittedWait());
        auto n = tx->scalar(sql).asInt();
        tx->commit();
        return n;
    }
    // Rows visible in both databases; the limbo ones are skipped, not waited for.
    std::pair<long long, long long> rows() {
        auto one = [](test::ScratchFirebird& d) {
            // No-wait means a row held by a limbo transaction does not block the count.
            db::TxOptions o = db::TxOptions::readCommittedNoWait();
            auto tx = d.conn().begin(o);
            auto n = tx->scalar("SELECT COUNT(*) FROM T").asInt();
            tx->commit();
            return n;
        };
        return {one(a), one(b)};
    }

    test::ScratchFirebird a{"a.fdb"};
    test::ScratchFirebird b{"b.fdb"};
};

}  // namespace

// Each case gets a fresh pair of databases with the value 7 prepared in both. It runs `before`,
// then resolves across both connections. Every outcome must carry the expected action, no limbo
// may remain, and both tables must hold one row after Commit and none after Rollback.
TEST(LimboRecovery, EndsEverySideAlike) {
    struct Case {
        const char* name;
        // what happened to one side before the recovery (a second recovery, a person)
        std::function<void(TwoDatabases&)> before;
        LimboAction action;
    };
    const std::vector<Case> cases = {
        {"both prepared", [](TwoDatabases&) {}, LimboAction::Commit},
        {"the first committed",
         [](TwoDatabases& t) { t.a.conn().reconnect(t.a.conn().limboTransactions().at(0))->commit(); },
         LimboAction::Commit},
        {"the second rolled back",
         [](TwoDatabases& t) { t.b.conn().reconnect(t.b.conn().limboTransactions().at(0))->rollback(); },
         LimboAction::Rollback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoDatabases t;
        t.leaveInLimbo(7);
        c.before(t);

        db::LimboRecovery recovery;
        recovery.add("A", t.a.conn());
        recovery.add("B", t.b.conn());
        auto outcomes = recovery.resolve();

        // When `before` has already ended one side, that side is no longer in limbo; at least the
        // other side must still be reported.
        ASSERT_FALSE(outcomes.empty());
        for (const auto& o : outcomes) EXPECT_EQ(o.action, c.action) << o.database << " " << o.reason;
        EXPECT_TRUE(t.a.conn().limboTransactions().empty());
        EXPECT_TRUE(t.b.conn().limboTransactions().empty());
        const long long expected = c.action == LimboAction::Commit ? 1 : 0;
        EXPECT_EQ(t.rows(), std::make_pair(expected, expected));
    }
}

// Value 9 is prepared only in A. B's work is undone, so exactly one outcome, for A, is expected.
TEST(LimboRecovery, RollsBackWhenTheLaterSideWasNeverPrepared) {
    TwoDatabases t;
    // The server undoes the second side's work and records it as committed: that must
    // not commit the first.
    t.leaveInLimbo(9, true);

    db::LimboRecovery recovery;
    recovery.add("A", t.a.conn());
    recovery.add("B", t.b.conn());
    auto outcomes = recovery.resolve();

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].database, "A");
    EXPECT_EQ(outcomes[0].action, LimboAction::Rollback) << outcomes[0].reason;
    EXPECT_TRUE(t.a.conn().limboTransactions().empty());
    // A's prepared insert was rolled back and B's was undone, so neither table has a row.
    EXPECT_EQ(t.rows(), std::make_pair(0LL, 0LL));
}

TEST(LimboRecovery, LeavesATransactionWhoseOtherSideCannotBeReached) {
    TwoDatabases t;
    t.leaveInLimbo(8);

    db::LimboRecovery alone;
    alone.add("A", t.a.conn());
    // Every attempt to reach another database throws, so A's participant list cannot be checked
    // against the other side.
    alone.setAttach(
        [](const std::string&) -> std::unique_ptr<db::FirebirdConnection> { throw db::DbError("unreachable"); });
    auto outcomes = alone.resolve();

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].action, LimboAction::Leave);
    EXPECT_FALSE(outcomes[0].reason.empty());
    // Leave does nothing, so A's transaction is still in limbo for the next recovery.
    EXPECT_EQ(t.a.conn().limboTransactions().size(), 1u);

    // Reached through the recorded connection string, it is ended on both sides.
    db::LimboRecovery again;
    // B is not added; its side can only be found through the attach callback and the connection
    // string recorded in the description.
    again.add("A", t.a.conn());
    again.setAttach([](const std::string& database) { return db::FirebirdConnection::attach(test::sysdba(database)); });
    for (const auto& o : again.resolve()) EXPECT_EQ(o.action, LimboAction::Commit) << o.database << " " << o.reason;
    EXPECT_TRUE(t.a.conn().limboTransactions().empty());
    EXPECT_TRUE(t.b.conn().limboTransactions().empty());
    EXPECT_EQ(t.rows(), std::make_pair(1LL, 1LL));
}

// transactionState reports Active while the transaction runs, Committed after commit, Limbo for a
// prepared transaction, and RolledBack after a reconnected rollback.
TEST(LimboRecovery, TheStateOfATransactionNotInLimbo) {
    TwoDatabases t;
    auto tx = t.a.conn().begin();
    tx->execute("INSERT INTO T VALUES (1)");
    const auto id = tx->scalar("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE").asInt();
    EXPECT_EQ(t.a.conn().transactionState(id), TransactionState::Active) << "still working";
    tx->commit();
    EXPECT_EQ(t.a.conn().transactionState(id), TransactionState::Committed);

    t.leaveInLimbo(2);
    const auto limbo = t.b.conn().limboTransactions().at(0);
    EXPECT_EQ(t.b.conn().transactionState(limbo), TransactionState::Limbo);
    t.b.conn().reconnect(limbo)->rollback();
    EXPECT_EQ(t.b.conn().transactionState(limbo), TransactionState::RolledBack);
    // A's prepared side is rolled back as well, so the test ends with no transaction in limbo in
    // either database.
    t.a.conn().reconnect(t.a.conn().limboTransactions().at(0))->rollback();
}
