// Leaves a transaction in limbo: one statement in each of two databases, then the process
// ends between the two phases of the commit.
//   db_limbo_maker across DSN1 SQL1 DSN2 SQL2   both sides prepared
//   db_limbo_maker first DSN1 SQL1 DSN2 SQL2    only the first side prepared, the second
//                                                    still working (as a coordinator that
//                                                    dies between the two prepares)

#include <firebird/Interface.h>
#include <ibase.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestEnv.h"

using namespace Firebird;

namespace {

IMaster* master() {
    static IMaster* m = fb_get_master_interface();
    return m;
}

IAttachment* attach(ThrowStatusWrapper* st, const std::string& dsn) {
    IXpbBuilder* dpb = master()->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(st, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(st, isc_dpb_password, v5::test::sysdbaPassword().c_str());
    IProvider* p = master()->getDispatcher();
    return p->attachDatabase(st, dsn.c_str(), dpb->getBufferLength(st), dpb->getBuffer(st));
}

void run(ThrowStatusWrapper* st, IAttachment* a, ITransaction* t, const std::string& sql) {
    a->execute(st, t, 0, sql.c_str(), 1, nullptr, nullptr, nullptr, nullptr);
}

long long currentTransaction(ThrowStatusWrapper* st, IAttachment* a, ITransaction* t) {
    IStatement* s = a->prepare(st, t, 0, "SELECT CAST(CURRENT_TRANSACTION AS INTEGER) FROM RDB$DATABASE", 1,
                               IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* out = s->getOutputMetadata(st);
    std::vector<unsigned char> buf(out->getMessageLength(st));
    IResultSet* rs = s->openCursor(st, t, nullptr, nullptr, out, 0);
    rs->fetchNext(st, buf.data());
    int id = 0;
    std::memcpy(&id, buf.data() + out->getOffset(st, 0), sizeof id);
    rs->close(st);
    return id;
}

// What the client library records of a prepared transaction: each side's connection
// string and transaction number, in order.
std::vector<unsigned char> description(const std::vector<std::pair<std::string, long long>>& sides) {
    std::vector<unsigned char> d{1, 1, 4, 't', 'e', 's', 't'};
    for (const auto& [dsn, id] : sides) {
        d.push_back(2);
        d.push_back(static_cast<unsigned char>(dsn.size()));
        d.insert(d.end(), dsn.begin(), dsn.end());
        d.push_back(3);
        d.push_back(4);
        for (int i = 0; i < 4; ++i) d.push_back(static_cast<unsigned char>(id >> (8 * i)));
    }
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s across|first DSN1 SQL1 DSN2 SQL2\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    ThrowStatusWrapper st(master()->getStatus());
    try {
        IAttachment* a = attach(&st, argv[2]);
        IAttachment* b = attach(&st, argv[4]);
        if (mode == "across") {
            IDtcStart* start = master()->getDtc()->startBuilder(&st);
            start->addAttachment(&st, a);
            start->addAttachment(&st, b);
            ITransaction* t = start->start(&st);
            run(&st, a, t, argv[3]);
            run(&st, b, t, argv[5]);
            t->prepare(&st, 0, nullptr);
        } else {
            ITransaction* ta = a->startTransaction(&st, 0, nullptr);
            ITransaction* tb = b->startTransaction(&st, 0, nullptr);
            run(&st, a, ta, argv[3]);
            run(&st, b, tb, argv[5]);
            auto d =
                description({{argv[2], currentTransaction(&st, a, ta)}, {argv[4], currentTransaction(&st, b, tb)}});
            ta->prepare(&st, static_cast<unsigned>(d.size()), d.data());
        }
        _exit(0);  // no second phase, no rollback, no detach
    } catch (const FbException& e) {
        char text[1024];
        master()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        std::fprintf(stderr, "db_limbo_maker: %s\n", text);
        return 1;
    }
}
