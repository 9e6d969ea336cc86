// Firebird transactions: beginning one on one or two attachments, two-phase commit, the
// transactions left in limbo found and taken over, generators.
#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>

#include "db/FirebirdInternal.h"

using namespace Firebird;

namespace v5::db {

using fb::guarded;
using fb::Status;

// Opens a transaction on this attachment alone. FbTransaction takes parallel vectors of attachment
// states and options, with one entry per database, so both vectors here hold a single element.
std::unique_ptr<Transaction> FirebirdConnection::begin(const TxOptions& options) {
    if (!attached()) throw DbError("the database " + database_ + " is not attached");
    return std::make_unique<fb::FbTransaction>(std::vector{state_}, std::vector{options});
}

// Opens one transaction spanning this attachment and other's, in that order. The second side uses
// otherOptions when given, else the same options. Both sides must already be attached, because
// their states are captured here.
std::unique_ptr<Transaction> FirebirdConnection::beginAcross(FirebirdConnection& other, const TxOptions& options,
                                                             std::optional<TxOptions> otherOptions) {
    if (!attached() || !other.attached()) throw DbError("both databases must be attached");
    return std::make_unique<fb::FbTransaction>(std::vector{state_, other.state_},
                                               std::vector{options, otherOptions.value_or(options)});
}

// Returns the numbers of the transactions in this database that were prepared but neither
// committed nor rolled back, read from the attachment's info reply.
std::vector<std::int64_t> FirebirdConnection::limboTransactions() {
    if (!attached()) throw DbError("the database " + database_ + " is not attached");
    return guarded([&] {
        Status st;
        const unsigned char items[] = {isc_info_limbo, isc_info_end};
        // In the reply, each entry is an item byte, a two-byte length, then the value, with one
        // isc_info_limbo entry per transaction. When the reply does not fit, the server ends it
        // with isc_info_truncated and the loop retries with a buffer four times larger: 4096,
        // 16384, 65536, 262144, then 1048576 bytes, after which it gives up.
        std::vector<unsigned char> buf(4096);
        for (;;) {
            state_->att->getInfo(&st, sizeof items, items, static_cast<unsigned>(buf.size()), buf.data());
            // Rebuilt on every pass, so the ids from a truncated reply are dropped rather than
            // listed twice.
            std::vector<std::int64_t> ids;
            bool truncated = false;
            for (std::size_t p = 0; p < buf.size() && buf[p] != isc_info_end;) {
                unsigned char item = buf[p++];
                if (item == isc_info_truncated) {
                    truncated = true;
                    break;
                }
                if (p + 2 > buf.size()) throw DbError("malformed database information");
                auto len = static_cast<std::size_t>(isc_portable_integer(buf.data() + p, 2));
                p += 2;
                if (p + len > buf.size()) throw DbError("malformed database information");
                if (item == isc_info_limbo)
                    ids.push_back(isc_portable_integer(buf.data() + p, static_cast<short>(len)));
                p += len;
            }
            if (!truncated) return ids;
            if (buf.size() >= (1u << 20)) throw DbError("too many transactions in limbo to list");
            buf.resize(buf.size() * 4);
        }
    });
}

namespace {

// Encodes id in the little-endian form reconnectTransaction takes: 4 bytes when it fits in 32
// bits, else 8. For example, 5 becomes 05 00 00 00, and 4294967296 becomes 00 00 00 00 01 00 00
// 00. A negative id casts to a large unsigned value and takes 8 bytes.
std::vector<unsigned char> transactionIdBytes(std::int64_t id) {
    std::vector<unsigned char> b;
    auto u = static_cast<std::uint64_t>(id);
    const int n = u > 0xffffffffull ? 8 : 4;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(u >> (8 * i)));
    return b;
}

// The state the server names when it refuses to reconnect to a transaction not in limbo.
TransactionState stateFromRefusal(const IStatus* status) {
    // Walks the status vector as (kind, value) pairs. An isc_arg_cstring entry is a triple (kind,
    // length, pointer), so the step is 3 for it.
    const ISC_STATUS* v = status->getErrors();
    for (int i = 0; v && v[i] != isc_arg_end;) {
        if (v[i] == isc_arg_gds && v[i + 1] == isc_tra_state) {
            // the transaction's number, then the state's name
            std::string last;
            // Reads only the arguments after the isc_tra_state code, up to the next code or the
            // end, and keeps the last string among them.
            for (int k = i + 2; v[k] != isc_arg_end && v[k] != isc_arg_gds; k += v[k] == isc_arg_cstring ? 3 : 2) {
                if (v[k] == isc_arg_string) last = reinterpret_cast<const char*>(v[k + 1]);
                if (v[k] == isc_arg_cstring)
                    last.assign(reinterpret_cast<const char*>(v[k + 2]), static_cast<std::size_t>(v[k + 1]));
            }
            if (last == "committed") return TransactionState::Committed;
            if (last == "rolled back" || last == "dead") return TransactionState::RolledBack;
            if (last == "active") return TransactionState::Active;
            if (last == "limbo") return TransactionState::Limbo;
            return TransactionState::Unknown;
        }
        i += (v[i] == isc_arg_cstring) ? 3 : 2;
    }
    return TransactionState::Unknown;
}

}  // namespace

// A transaction listed in limbo is reported as such. Any other is probed by reconnecting, which
// the server refuses for a transaction not in limbo, naming its state in the error.
TransactionState FirebirdConnection::transactionState(std::int64_t id) {
    auto limbo = limboTransactions();
    if (std::find(limbo.begin(), limbo.end(), id) != limbo.end()) return TransactionState::Limbo;
    auto bytes = transactionIdBytes(id);
    try {
        Status st;
        ITransaction* tra = state_->att->reconnectTransaction(&st, static_cast<unsigned>(bytes.size()), bytes.data());
        // In limbo after all (prepared meanwhile): leave it as it is.
        try {
            Status st2;
            // Disconnecting drops the handle without committing or rolling back, so the prepared
            // transaction stays in limbo. If that call fails, the handle is only released.
            tra->disconnect(&st2);
        } catch (const FbException&) {
            tra->release();
        }
        return TransactionState::Limbo;
    } catch (const FbException& e) {
        TransactionState s = stateFromRefusal(e.getStatus());
        // A refusal that names no recognizable state is rethrown as it came.
        if (s == TransactionState::Unknown) fb::raise(e);
        return s;
    }
}

// Takes over a transaction in limbo by its number. The returned transaction can then be committed
// or rolled back on this attachment.
std::unique_ptr<Transaction> FirebirdConnection::reconnect(std::int64_t id) {
    if (!attached()) throw DbError("the database " + database_ + " is not attached");
    auto bytes = transactionIdBytes(id);
    ITransaction* tra = guarded([&] {
        Status st;
        return state_->att->reconnectTransaction(&st, static_cast<unsigned>(bytes.size()), bytes.data());
    });
    return std::make_unique<fb::FbTransaction>(state_, tra);
}

// Only transactions created by this module can be prepared this way. Any other Transaction is
// rejected before the first phase is run.
void prepareCommit(Transaction& tx) {
    auto* ft = dynamic_cast<fb::FbTransaction*>(&tx);
    if (!ft) throw DbError("not a Firebird transaction");
    ft->prepareTwoPhase();
}

void abandonPrepared(Transaction& tx) {
    auto* ft = dynamic_cast<fb::FbTransaction*>(&tx);
    if (!ft) throw DbError("not a Firebird transaction");
    ft->abandon();
}

// Prepares sql inside tx against conn's attachment, for use with a transaction that spans more
// than one database.
std::unique_ptr<Statement> prepareOn(Transaction& tx, FirebirdConnection& conn, std::string_view sql) {
    auto* ft = dynamic_cast<fb::FbTransaction*>(&tx);
    if (!ft) throw DbError("not a Firebird transaction");
    return ft->prepareOn(conn.state(), sql);
}

// True only for a DbError whose code is one of the lock-conflict, lock-timeout, deadlock or
// update-conflict codes. Any other exception type gives false.
bool isLockConflict(const std::exception& e) {
    const auto* error = dynamic_cast<const DbError*>(&e);
    if (!error) return false;
    switch (error->code()) {
        case isc_lock_conflict:
        case isc_lock_timeout:
        case isc_deadlock:
        case isc_update_conflict: return true;
        default: return false;
    }
}

// The generator name cannot be bound as a parameter, so it is spliced into the text. It is checked
// first and upper-cased as an unquoted identifier. RDB$DATABASE holds one row, so one value comes
// back. For example, step 1 on a generator at 41 returns 42, and step 0 reads the current value.
std::int64_t nextGeneratorValue(Transaction& tx, std::string_view generator, std::int64_t step) {
    if (!fb::plainIdentifier(generator)) throw DbError("invalid generator name '" + std::string(generator) + "'");
    return tx.scalar("SELECT GEN_ID(" + fb::upper(generator) + ", " + std::to_string(step) + ") FROM RDB$DATABASE")
        .asInt();
}

}  // namespace v5::db
