/*
 * Declares what the Firebird back end's source files share: a status holder whose API errors
 * arrive as FbException, guarded() to turn those into the back end's own errors, and the states of
 * attachments and transactions. TxState is held by shared pointer by an FbTransaction and by every
 * statement prepared in it, so a statement sees at once when commit or rollback has cleared the
 * handle. The constructor taking lists starts the transaction, on one attachment directly or on
 * several through the distributed transaction coordinator. Statements go to the first attachment
 * unless prepareOn() names another participant.
 */
#pragma once
// What the Firebird back end's source files share: the master interface, the status wrapper
// and error translation, the attachment and transaction states, and the transaction class.
// Private to src/db.

#include <firebird/Interface.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/Firebird.h"

namespace v5::db {

namespace fb {

using namespace Firebird;

IMaster* master();

// One status wrapper per call site; FbException carries the errors.
struct Status {
    ThrowStatusWrapper w{master()->getStatus()};
    ~Status() { w.dispose(); }
    // operator& is overloaded so that writing &st at a call site yields the wrapper the API calls
    // take, not the Status object itself.
    ThrowStatusWrapper* operator&() { return &w; }
};

[[noreturn]] void raise(const FbException& e);

// Runs f and hands any FbException to raise(), which never returns; other exceptions pass through
// unchanged.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const FbException& e) {
        raise(e);
    }
}

bool plainIdentifier(std::string_view s);
std::string upper(std::string_view s);
std::vector<unsigned char> makeTpb(const TxOptions& o);

struct AttachmentState {
    IAttachment* att = nullptr;
    // Parameter lists of stored procedures, keyed by upper-case name and filled once per
    // attachment.
    std::map<std::string, std::shared_ptr<const ProcedureInfo>> procedures;

    // Detaches if still attached; if detaching fails the handle is only released, so the failure
    // does not escape the destructor.
    ~AttachmentState() {
        if (!att) return;
        try {
            Status st;
            att->detach(&st);
        } catch (const FbException&) {
            att->release();
        }
    }
};

struct TxState {
    ITransaction* tra = nullptr;
    // atts and options are index-aligned in the list constructor; the reconnect constructor sets
    // only atts.
    std::vector<std::shared_ptr<AttachmentState>> atts;
    std::vector<TxOptions> options;  // one per attachment
};

class FbTransaction : public Transaction {
public:
    FbTransaction(std::vector<std::shared_ptr<AttachmentState>> atts, std::vector<TxOptions> options)
        : state_(std::make_shared<TxState>()) {
        state_->atts = std::move(atts);
        state_->options = std::move(options);
        start();
    }

    // A transaction left in limbo, taken over by reconnecting to it.
    FbTransaction(std::shared_ptr<AttachmentState> att, ITransaction* reconnected)
        : state_(std::make_shared<TxState>()) {
        state_->atts = {std::move(att)};
        state_->tra = reconnected;
    }

    // A transaction still active when destroyed is rolled back; a failing rollback only releases
    // the handle.
    ~FbTransaction() override {
        if (!state_->tra) return;
        try {
            Status st;
            state_->tra->rollback(&st);
        } catch (const FbException&) {
            state_->tra->release();
        }
        state_->tra = nullptr;
    }

    std::unique_ptr<Statement> prepare(std::string_view sql) override;
    std::unique_ptr<Statement> prepareOn(const std::shared_ptr<AttachmentState>& att, std::string_view sql);

    void commit() override {
        requireActive();
        guarded([&] {
            Status st;
            state_->tra->commit(&st);
            state_->tra = nullptr;
            return 0;
        });
    }

    // Commits the work but keeps the handle, so the transaction stays active.
    void commitRetaining() override {
        requireActive();
        guarded([&] {
            Status st;
            state_->tra->commitRetaining(&st);
            return 0;
        });
    }

    void rollback() override {
        requireActive();
        guarded([&] {
            Status st;
            state_->tra->rollback(&st);
            state_->tra = nullptr;
            return 0;
        });
    }

    bool active() const override { return state_->tra != nullptr; }

    // Lets go through disconnect(), which neither commits nor rolls back, so a prepared
    // transaction stays in limbo.
    void abandon() {
        if (!state_->tra) return;
        try {
            Status st;
            state_->tra->disconnect(&st);
        } catch (const FbException&) {
            state_->tra->release();
        }
        state_->tra = nullptr;
    }

    void prepareTwoPhase() {
        requireActive();
        guarded([&] {
            Status st;
            // First phase of the two-phase commit, sent with no description message.
            state_->tra->prepare(&st, 0, nullptr);
            return 0;
        });
    }

    void start() override {
        if (state_->tra) throw DbError("the transaction is already active");
        guarded([&] {
            Status st;
            // One attachment: a plain start with its own TPB. Several: each attachment is added to
            // a DTC builder with the TPB of the same index.
            if (state_->atts.size() == 1) {
                auto tpb = makeTpb(state_->options.front());
                state_->tra =
                    state_->atts.front()->att->startTransaction(&st, static_cast<unsigned>(tpb.size()), tpb.data());
            } else {
                // The builder keeps pointers to the blocks until it starts.
                std::vector<std::vector<unsigned char>> tpbs;
                for (const auto& o : state_->options) tpbs.push_back(makeTpb(o));
                IDtcStart* builder = master()->getDtc()->startBuilder(&st);
                try {
                    for (std::size_t i = 0; i < state_->atts.size(); ++i)
                        builder->addWithTpb(&st, state_->atts[i]->att, static_cast<unsigned>(tpbs.at(i).size()),
                                            tpbs[i].data());
                    state_->tra = builder->start(&st);  // disposes the builder
                } catch (...) {
                    builder->dispose();
                    throw;
                }
            }
            return 0;
        });
    }

    const std::shared_ptr<AttachmentState>& attachment() const {
        if (state_->atts.size() != 1) throw DbError("a transaction across databases has no single attachment");
        return state_->atts.front();
    }

    // Where prepare() sends its statements: the first database of the transaction.
    const std::shared_ptr<AttachmentState>& primary() const { return state_->atts.front(); }

private:
    void requireActive() const {
        if (!state_->tra) throw DbError("the transaction is not active");
    }
    std::shared_ptr<TxState> state_;
};

}  // namespace fb

}  // namespace v5::db
