// Firebird attachments: attaching, creating, detaching and dropping a database.
#include <firebird/Interface.h>
#include <ibase.h>

#include "db/CodePage.h"
#include "db/FirebirdInternal.h"

using namespace Firebird;

namespace v5::db {

using fb::guarded;
using fb::Status;

namespace {

// Builds the database parameter block for attach and create: user and password converted to
// Windows-1252, SQL dialect 1 always, the role only when non-empty, the page size only when above
// zero. The bytes are copied out before dispose() because the buffer belongs to the builder.
std::vector<unsigned char> makeDpb(const FirebirdParams& p, int pageSize) {
    return guarded([&] {
        Status st;
        IXpbBuilder* dpb = fb::master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, utf8ToWin1252(p.user).c_str());
        dpb->insertString(&st, isc_dpb_password, utf8ToWin1252(p.password).c_str());
        if (!p.role.empty()) dpb->insertString(&st, isc_dpb_sql_role_name, p.role.c_str());
        dpb->insertInt(&st, isc_dpb_sql_dialect, 1);
        if (pageSize > 0) dpb->insertInt(&st, isc_dpb_page_size, pageSize);
        const unsigned char* buf = dpb->getBuffer(&st);
        std::vector<unsigned char> out(buf, buf + dpb->getBufferLength(&st));
        dpb->dispose();
        return out;
    });
}

}  // namespace

FirebirdConnection::FirebirdConnection(std::shared_ptr<fb::AttachmentState> state, std::string database)
    : state_(std::move(state)), database_(std::move(database)) {}

FirebirdConnection::~FirebirdConnection() = default;

namespace {

std::shared_ptr<fb::AttachmentState> openAttachment(const FirebirdParams& params, bool create, int pageSize) {
    // Only a create sends a page size; an attach passes 0, which makeDpb leaves out of the block.
    auto dpb = makeDpb(params, create ? pageSize : 0);
    auto state = std::make_shared<fb::AttachmentState>();
    // File names on this system are UTF-8 bytes: the path goes to the server as it is.
    const std::string& path = params.database;
    guarded([&] {
        Status st;
        IProvider* prov = fb::master()->getDispatcher();
        // The dispatcher is released on success and on failure alike; on failure the exception
        // leaves through guarded() and the fresh state is dropped with att still null.
        try {
            auto len = static_cast<unsigned>(dpb.size());
            state->att = create ? prov->createDatabase(&st, path.c_str(), len, dpb.data())
                                : prov->attachDatabase(&st, path.c_str(), len, dpb.data());
        } catch (...) {
            prov->release();
            throw;
        }
        prov->release();
        return 0;
    });
    return state;
}

}  // namespace

std::unique_ptr<FirebirdConnection> FirebirdConnection::attach(const FirebirdParams& params) {
    return std::unique_ptr<FirebirdConnection>(
        new FirebirdConnection(openAttachment(params, false, 0), params.database));
}

std::unique_ptr<FirebirdConnection> FirebirdConnection::create(const FirebirdParams& params, int pageSize) {
    return std::unique_ptr<FirebirdConnection>(
        new FirebirdConnection(openAttachment(params, true, pageSize), params.database));
}

bool FirebirdConnection::attached() const {
    return state_ && state_->att;
}

void FirebirdConnection::detach() {
    // A second detach is a no-op; att is cleared so that AttachmentState's destructor does not
    // detach again.
    if (!attached()) return;
    guarded([&] {
        Status st;
        state_->att->detach(&st);
        state_->att = nullptr;
        return 0;
    });
}

void FirebirdConnection::dropDatabase() {
    // Unlike detach(), dropping requires a live attachment; on success att is cleared because the
    // attachment ends with the database.
    if (!attached()) throw DbError("the database " + database_ + " is not attached");
    guarded([&] {
        Status st;
        state_->att->dropDatabase(&st);
        state_->att = nullptr;
        return 0;
    });
}

}  // namespace v5::db
