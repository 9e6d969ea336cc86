#pragma once
// The sales notes that the other product's tablets staged (IG_CABECERAS with their lines in
// IG_LINEAS) into ERP orders and delivery notes (Comprobar_Cabeceras_iGes). One staged
// note is one ERP transaction (intake/Staged.h): the document, all its lines, its agent,
// its recalculation, its invoice for an "F" note, and the removal of the staged header and
// lines commit together. A failing line undoes the whole document and leaves the staged
// header marked with the reason; a crash leaves the note staged and the ERP untouched, so
// nothing is imported twice and nothing is invoiced twice or left uninvoiced for good.
//
// An "F" note is invoiced with its own number only when that number is free in the
// invoice series; otherwise (or when the ERP refuses the invoice) the delivery note goes
// in uninvoiced and the reason is told.

#include <array>
#include <string>
#include <vector>

#include "iges/Imports.h"

namespace v5::iges {

// Days from a weekday (1 Monday to 7 Sunday) to the next day of the route, stepping from
// the following day on and wrapping once; 0 when no day is set. days[0] is Monday.
int daysToNextRouteDay(int weekday, const std::array<bool, 7>& days);

// The next delivery date of a client on a route after a date; the date itself when the
// client is not on the route or has no day set.
db::Timestamp ProximoDiaRuta(intake::Unit& u, const db::Value& ruta, const db::Value& cliente,
                             const db::Timestamp& fecha);

struct ImportedNote {
    std::string staged;       // IDPEDIDOSVENTA of the staged header
    long long erpId = 0;      // the new order or delivery note
    bool order = false;       // an order (else a delivery note)
    long long numero = 0;     // its number in its series
    int lines = 0;            // lines passed to the ERP
    bool toInvoice = false;   // an "F" note
    long long invoice = 0;    // the invoice made (0: none)
    std::string notInvoiced;  // why an "F" note was not invoiced
};

struct NotesReport {
    std::vector<ImportedNote> imported;
    std::vector<FailedRow> failed;     // left staged, marked
    std::vector<std::string> notices;  // what the run told the operator (or the log)
};

class NotasVenta_iGes {
public:
    NotasVenta_iGes(session::TDatosSesion& datos, ports::Ports ports);

    // The staged notes of one tablet or of all (-1), in the order read; then the ERP's
    // clean-up of maturities below one cent.
    NotesReport Comprobar_Cabeceras_iGes(int numTableta = -1);

private:
    session::TDatosSesion& datos_;
    ports::Ports ports_;
};

}  // namespace v5::iges
