#pragma once
// The clients and agenda notes that the other product's tablets staged, into the ERP
// (Comprobar_Clientes_iGes, Comprobar_AgendaNotas_iGes). Each staged row is one unit on
// the ERP (intake/Staged.h): read, taken off the staging table, booked, committed; or,
// when booking fails, left staged with the reason marked beside it, in the same unit. A
// crash between the ERP write and the staging delete cannot import a row twice.
//
// A staged client whose code the session's company group has updates that client (the
// modification columns, not the registration ones); any other becomes a new client with
// the group's next whole-number code. Codes of tariffs, client groups, payment methods and
// agents are looked up (BuscarIdPorCodigo) with their fixed defaults.

#include <string>
#include <vector>

#include "iges/Staging.h"
#include "ports/Ports.h"
#include "session/DatosSesion.h"

namespace v5::iges {

struct ImportedRow {
    std::string staged;     // the staged row's key: the client's code, the note's id
    long long erpId = 0;    // the ERP row
    std::string erpCodigo;  // clients: the ERP code (the staged one when it existed)
    bool updated = false;   // clients: an ERP client with that code existed
};

struct FailedRow {
    std::string staged;
    std::string reason;  // marked in IG_ERROR_MOTIVO
};

struct ImportReport {
    std::vector<ImportedRow> imported;
    std::vector<FailedRow> failed;  // left staged, marked
    int skipped = 0;                // not tried: without code (clients) or client (notes)
    bool lastWentIn = false;        // the routine's result: the last row tried went in
};

class Importaciones_iGes {
public:
    Importaciones_iGes(session::TDatosSesion& datos, ports::Ports ports);

    // The staged rows of one tablet or of all (-1), in the order read.
    ImportReport Comprobar_Clientes_iGes(int numTableta = -1);
    ImportReport Comprobar_AgendaNotas_iGes(int numTableta = -1);

private:
    template <class Book>
    ImportReport importKind(Kind kind, int numTableta, const char* skipWhen, const char* labelText, const char* logText,
                            Book&& book);

    session::TDatosSesion& datos_;
    ports::Ports ports_;
};

}  // namespace v5::iges
