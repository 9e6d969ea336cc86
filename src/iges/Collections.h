#pragma once
// The collections that the other product's tablets staged, into the ERP
// (Comprobar_Cobros_iGes): each staged collection finds its draft receivable, splits off a
// new draft for what was not collected, and has the ERP collect the receivable. All of it
// and the removal of the staged row are one unit on the ERP (intake/Staged.h): a failure
// anywhere (no receivable, not a draft, the number, the remainder, the collect procedure)
// leaves the row staged with its reason and no remainder behind, so a retry splits once.
//
// What would have been a box is one for an operator importing by hand; unattended it is
// a log line, said again only when a staged row's reason changes (its mark is compared).

#include <string>
#include <string_view>
#include <vector>

#include "iges/Imports.h"
#include "ports/Ports.h"
#include "session/DatosSesion.h"

namespace v5::iges {

struct CollectedRow {
    std::string staged;       // the staged IDDOCUMENTOSCOBRO
    std::string facturaVto;   // the receivable's reference
    long long document = 0;   // the ERP receivable collected
    long long remainder = 0;  // the new draft for the rest; 0 when none
};

struct CollectionsReport {
    std::vector<CollectedRow> collected;
    std::vector<FailedRow> failed;  // left staged, marked
    int result = 1;                 // the routine's: 0 when a receivable was not found or a collection failed
};

class Cobros_iGes {
public:
    Cobros_iGes(session::TDatosSesion& datos, ports::Ports ports);

    // The staged collections of one tablet or of all (-1), in the order read.
    CollectionsReport Comprobar_Cobros_iGes(int numTableta = -1);

private:
    session::TDatosSesion& datos_;
    ports::Ports ports_;
};

// Any shortfall above this gets a draft of its own.
inline constexpr double kRemainderTolerance = 0.02;

// The remark the collect procedure writes: cheque ("T") or cash.
std::string collectRemark(std::string_view formaDeCobro, const std::string& facturaVto);

}  // namespace v5::iges
