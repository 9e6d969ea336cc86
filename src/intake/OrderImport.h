#pragma once
// Orders taken on the tablets, from the exchange database open for the agent into the ERP,
// through the ERP's own procedures (the order routines of the sales module). Each order is
// one unit across both databases (Unit.h): its ERP header and lines, the delivery note when
// "  Generar Pedido + Albarán" is chosen, and the removal of the exchange order (its lines
// go with it), committed together. A line that cannot be inserted leaves no ERP order and
// the exchange order pending; a delivery note that cannot be made is undone to a savepoint
// and the order goes in without one.
//
// Before an order is booked, the ERP client with the order's client id must carry the
// order's client code: an order of a client created on the tablet carries the tablet's id
// until that client is in the ERP (ClientImport re-points it), and booking it earlier
// would give it to an unrelated ERP client. An order the tablet writes for that client
// after its import still carries the tablet's id and code: it goes to the ERP client the
// record of the import names, as long as that client still has the code it was given;
// otherwise it waits, with the reason. Why an order waits travels in the report; the
// caller decides what to log.

#include <memory>
#include <string>
#include <vector>

#include "db/Database.h"
#include "ports/Ports.h"
#include "session/DatosSesion.h"

namespace v5::intake {

class Unit;

// The exchange order's and line's columns passed to PRINSERTARPEDIDOVENTA and
// PRINSERTARLINEAPEDIDOVENTA as "PAR" + name, the references under the ERP's names.
extern const std::string kColumnasPedido;
extern const std::string kColumnasLinea;

struct OrderImportOptions {
    bool GenerarAlbaranesSobrePedidosDeVenta = false;  // an order becomes a delivery note at once
    int IdSerieFijaAlbaranes = 0;                      // user preference 100; 0: the order's own series
};

struct ImportedOrder {
    long long IDPEDIDOSVENTA = 0;  // the exchange order, now gone
    long long NUMERO = 0;          // the tablet's number: the ERP order's reference
    long long erpId = 0;           // the ERP order
    int lines = 0;                 // lines sent to the ERP
    int linesLeftOut = 0;          // without article or quantity, promoted, or repeated
    bool albaran = false;          // a delivery note was made
    std::string albaranError;      // why not, when one was asked for and could not be made
    bool clientMapped = false;     // booked to the ERP client its tablet client became
};

struct PendingOrder {
    long long IDPEDIDOSVENTA = 0;
    long long NUMERO = 0;
    std::string reason;  // why it stays in the exchange database
};

// One pass over the pending orders.
struct OrderPass {
    std::vector<ImportedOrder> imported;
    std::vector<PendingOrder> pending;
};

struct OrderReport {
    std::vector<ImportedOrder> imported;  // over all passes
    std::vector<PendingOrder> pending;    // what the last pass left
    int passes = 0;
    bool ErrorPedidosSN = false;  // a line or a delivery note failed on the way
};

struct IvaPortes {
    db::Value PORCENTAJEIVA;
    db::Value PORCENTAJERECARGO;
};

class OrderImport {
public:
    OrderImport(session::TDatosSesion& datos, ports::Ports ports, OrderImportOptions options);
    ~OrderImport();
    OrderImport(const OrderImport&) = delete;
    OrderImport& operator=(const OrderImport&) = delete;

    // Passes over the pending orders, at most maxPasses, until none is left or a pass
    // imports nothing. Throws UnitInDoubt (Unit.h) when a commit was left half done.
    OrderReport importar(int maxPasses = 20);

    // One pass over the pending orders (XML_ENVIADO_SN = 0), in NUMERO order. The ERP is
    // opened when it is not.
    OrderPass CargarPEDIDOSVENTA(const std::string& RutaBDAgente = "");

    // Within an order's unit: its lines (the current exchange order's) into the ERP order;
    // false when one failed its twenty attempts.
    bool CargarLINEASPEDIDOSVENTA(long long IdPedido);
    // Within an order's unit, under a savepoint: the order made a delivery note in the
    // preference-100 series, else in the given one; false when twenty attempts failed.
    bool PasarPedidoAAlbaran(long long IdPedido, const db::Value& IdSerie);
    // The VAT and surcharge of transport and expenses: the regime's fixed VAT type, else
    // the company's.
    IvaPortes ObtenerIVAPortes(long long IdEmpresa, const db::Value& IdRegimenIva);

    bool ErrorPedidosSN = false;

private:
    struct Current;
    struct Outcome;
    Outcome importOne(long long id, long long numero, int row, int total);
    // Within the order's unit, after it left the tablet's side: its ERP order; false when it
    // waits (out.pending.reason says why).
    bool bookOrder(Outcome& out, long long id, long long numero);
    // Within the unit: the ERP client's code ("" when there is none).
    std::string erpClientCode(const db::Value& IdCliente);
    static std::string clientCheckReason(const db::Row& header, const std::string& code, const std::string& erpCode);
    void logTitle(const std::string& text);
    // A failure that leaves the order pending: unattended, the service logs the reason once
    // per change instead of this line at every poll.
    void logFailure(const std::string& text);
    Unit& unit();

    session::TDatosSesion& datos_;
    ports::Ports ports_;
    OrderImportOptions options_;
    std::unique_ptr<Unit> unit_;
    std::unique_ptr<Current> current_;  // the exchange order being imported
};

}  // namespace v5::intake
