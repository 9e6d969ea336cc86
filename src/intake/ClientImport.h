#pragma once
// Clients registered on a tablet (CLIENTE_NUEVO_SN = 1 in the exchange database open for
// the agent) into the ERP (the new-client routine of the client module). A client whose
// code the session's company group already has updates that ERP client; any other gets a
// new id and the next free whole-number code of the group, numbered by one importer at a
// time (the group's ERP row is held until the client's unit ends). Each client is one unit
// across both databases (Unit.h): the ERP row, the mark on the tablet row, the record of
// which ERP client the tablet's client became (CLIENTES_TABLETA_ERP, for the orders the
// tablet writes for it later) and the re-pointing of its pending orders, committed
// together. The tablet numbers its clients on its own, so its client (and that client's
// orders) is known by id and code together: the id alone may also be a loaded ERP client's.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ports/Ports.h"
#include "session/DatosSesion.h"

namespace v5::intake {

class Unit;

struct ImportedClient {
    long long IDCLIENTES = 0;  // the tablet's row, now marked transferred
    std::string CODIGO;        // the tablet's code
    std::string NOMBRE;
    long long erpId = 0;      // the ERP client
    std::string erpCodigo;    // its code: the tablet's when it existed, else a new one
    bool updated = false;     // an ERP client with the tablet's code existed
    int ordersRepointed = 0;  // pending orders of this tablet client now on the ERP client
};

struct PendingClient {
    long long IDCLIENTES = 0;
    std::string CODIGO;
    std::string NOMBRE;
    std::string reason;  // why it stays new on the tablet
};

struct ClientReport {
    std::vector<ImportedClient> imported;
    std::vector<PendingClient> pending;
    // The routine's result: no new client is left (none at all is success too).
    bool ok() const { return pending.empty(); }
};

// The code after the greatest of the codes that are whole numbers ("1" when none is).
std::string nextClientCode(const std::vector<std::string>& codes);

// The group's numbering is held by another importer's unit.
class NumberingBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Within a unit on the ERP: the group's next free client code, the group held until the
// unit ends so that one importer numbers at a time. Throws NumberingBusy when another holds it.
std::string newClientCode(Unit& u, const db::Value& group);

// The same numbering over one run of many new clients: the group's greatest whole-number
// code is read at the first, and each later code goes on from the last one given (checked
// free, as every code is). Codes another importer adds meanwhile are never given twice,
// but the run does not jump past them.
class ClientNumbering {
public:
    explicit ClientNumbering(db::Value group) : group_(std::move(group)) {}
    std::string next(Unit& u);

private:
    db::Value group_;
    std::string from_;  // the first code to try; empty: not read yet
};

class ClientImport {
public:
    ClientImport(session::TDatosSesion& datos, ports::Ports ports);

    // Every new client of the exchange database open for the agent, in the order read. The
    // ERP is opened when it is not. A client that fails is shown, logged and left new; the
    // others go on.
    ClientReport AltaNUEVOSCLIENTES(const std::string& RutaBDAgente = "");

private:
    // One client in one unit; nothing when it was taken in meanwhile or stays new (its
    // reason set).
    std::optional<ImportedClient> importOne(Unit& u, PendingClient& c);

    session::TDatosSesion& datos_;
    ports::Ports ports_;
};

}  // namespace v5::intake
