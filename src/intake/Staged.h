#pragma once
// What every import of staged records shares, whether the record waits in a tablet's
// exchange database (orders, new clients) or in the ERP's own staging tables (the other
// tablet product): the record is read as a value under one unit, taken off the staging
// side, booked into the ERP, and all of it committed together or not at all. Reading and
// removing first inside the unit keeps a second importer out: it finds nothing left.
// A crash anywhere before the commit leaves the record staged and the ERP untouched.

#include <functional>
#include <optional>
#include <string>

#include "intake/Unit.h"

namespace v5::intake {

enum class Taken {
    Booked,  // in the ERP and gone from the staging side
    Gone,    // not there any more (taken in meanwhile)
    Kept,    // left staged as it was (booking said no)
    Marked,  // left staged with the reason of its failure written beside it
};

template <class Record>
struct StagedSteps {
    // The record, read under the unit; nothing when it is gone.
    std::function<std::optional<Record>()> read;
    // Takes it off the staging side; false when another importer took it meanwhile.
    std::function<bool(const Record&)> remove;
    // Books it into the ERP; false leaves it staged (the unit is undone).
    std::function<bool(const Record&)> book;
    // When given, a failure of removing or booking is undone to the record as read and
    // this writes its reason on the staging side, in the same unit; otherwise the unit is
    // undone and the failure goes to the caller.
    std::function<void(const Record&, const std::string& reason)> markFailed = {};
};

// One record, one unit. `reason` receives the failure that was marked.
template <class Record>
Taken takeStaged(Unit& u, const StagedSteps<Record>& steps, std::string* reason = nullptr) {
    constexpr const char* kBeforeBooking = "STAGED_RECORD";
    u.begin();
    try {
        std::optional<Record> record = steps.read();
        if (!record) {
            u.rollback();
            return Taken::Gone;
        }
        if (steps.markFailed) u.savepoint(kBeforeBooking);
        try {
            if (!steps.remove(*record)) {
                u.rollback();
                return Taken::Gone;
            }
            if (!steps.book(*record)) {
                u.rollback();
                return Taken::Kept;
            }
        } catch (const UnitInDoubt&) {
            throw;
        } catch (const std::exception& e) {
            if (!steps.markFailed) throw;
            u.undoTo(kBeforeBooking);
            steps.markFailed(*record, e.what());
            u.commit();
            if (reason) *reason = e.what();
            return Taken::Marked;
        }
        u.commit();
        return Taken::Booked;
    } catch (const UnitInDoubt&) {
        throw;
    } catch (...) {
        u.rollback();
        throw;
    }
}

}  // namespace v5::intake
