#pragma once
// The client loader: the clients of one route slot of an agent, and for each client its
// satellite tables (competition survey, contacts, delivery addresses, agenda notes, visit
// days on the route, consumptions of a period), its promotions, special prices and last
// delivery notes (the modules of prices/, promotions/ and sales/), into either exchange
// engine; and the refresh of one client that a tablet asks for. One
// algorithm; TDatosClientes and TDatosClientesSQLite differ only by their policy
// (ClientTables.h, with the queries and merges). The statements of a load are prepared
// once; each client's ERP rows are read by bound parameters, and each satellite table of
// the exchange database once per load.

#include <array>
#include <memory>
#include <string>

#include "db/Value.h"
#include "loaders/DataSet.h"
#include "loaders/LoaderContext.h"
#include "loaders/clients/ClientTables.h"
#include "ports/ProgressOutput.h"
#include "session/Agentes.h"

namespace v5::loaders {

// The module's record counters: the update screen sets them to 0 before a run and shows
// them afterwards; the loads only add to them.
struct ContadoresClientes {
    long long Reg_Act_Clientes = 0;             // client rows written
    long long Reg_Act_Consumos = 0;             // consumption rows written
    long long Reg_Act_HistoricoVentas = 0;      // delivery notes written
    long long Reg_Act_Promociones = 0;          // client promotions written
    long long Reg_Act_PreciosEspArticulos = 0;  // special article prices written
    long long Reg_Act_PreciosEspFamilias = 0;   // special family prices written

    // Name and value of each, in the screen's order; labels without the "Reg_Act_" prefix.
    std::vector<std::pair<std::string, long long>> lista() const;
};

struct ClientRefresh {
    bool ok = false;       // committed, and the ERP still sends the client
    bool found = false;    // the ERP still sends the code (not blocked, every joined row there)
    bool removed = false;  // the ERP no longer sends it: its removal from the tablet is committed
    MergeResult merge;     // the client's row
    LoadResults extras;    // what the client's other data sets wrote
    std::string error;     // why it was not refreshed
};

// One route slot's load.
struct CargaRuta {
    int Dia = 8;                       // 1 Monday to 7 Sunday; any other the whole week
    int NumeroAlbaranes = 0;           // recent delivery notes per client for the tablet
    long long IdRutaP = 0;             // the pre-sale route (below 1: none)
    long long IdRutaR = 0;             // the delivery route (below 1: none)
    int TipoCargaCliente = 0;          // 0 "Preventa + Reparto", 1 "Preventa = Reparto"
    db::Timestamp FechaInicioConsumo;  // the consumption period
    db::Timestamp FechaFinConsumo;     // and its end
};

// A route's visit days, Monday first.
using DiasVisita = std::array<bool, 7>;
// 1 Monday to 7 Sunday.
int diaSemana(const db::Timestamp& t);
// The next visit day after today at the time of day of now, looking up to the next week's
// same weekday; now itself when no day is marked.
db::Timestamp ProximaFechaEntrega(const DiasVisita& dias, const db::Timestamp& ahora);

// What a load of one route on a day would read from the ERP, as the record previews count it.
struct RecuentoRuta {
    long long clientes = 0;          // rows of the route's client list
    long long consumos = 0;          // the consumption procedure's count
    long long promociones = 0;       // the clients' own promotions
    long long preciosArticulos = 0;  // special article prices
    long long preciosFamilias = 0;   // special family conditions
};

class ClientLoader {
public:
    ClientLoader(LoaderContext& ctx, const ClientsPolicy& policy);
    virtual ~ClientLoader();

    // The data sets of the client load, in the full update's emptying order.
    static const Catalogue& catalogue();

    // Loads the clients of one route slot into the exchange database at RutaBDAgente.
    void CargarClientes(const std::string& RutaBDAgente, int Dia, int NumeroAlbaranes, long long IdRutaP_1,
                        long long IdRutaR_1, int TipoCargaCliente_1, bool ClientesSN, bool ConsumosSN,
                        bool HistoricoVentasSN, bool PromocionesSN, bool PreciosEspArticulosSN,
                        bool PreciosEspFamiliasSN, ports::ProgressOutput& progreso,
                        const db::Timestamp& FechaInicioConsumo, const db::Timestamp& FechaFinConsumo);
    // The same, by catalogue selection, with what each data set did. Failures opening the
    // databases or reading the client lists reach the caller, with nothing saved.
    LoadResults cargar(const std::string& RutaBDAgente, const CargaRuta& carga, Selection on,
                       ports::ProgressOutput& progreso);
    // Every used route slot of the agent positioned in the context, in slot order, as the
    // callers do: a full update empties the tables before the first slot only. Shows the
    // counters at the end.
    LoadResults cargarRutas(const std::string& RutaBDAgente, int Dia, int NumeroAlbaranes,
                            const session::PeriodoConsumo& periodo, Selection on, ports::ProgressOutput& progreso);

    // The ERP figures of one route (1 Monday to 7 Sunday, any other day the whole week),
    // counted by the server over the load's own queries; the ERP must be open.
    RecuentoRuta contarRuta(long long IdRuta, int Dia, const session::PeriodoConsumo& periodo);

    ContadoresClientes contadores;

    const ClientsPolicy& policy() const { return policy_; }

protected:
    // Deletes the client's rows and writes them again from the ERP into the Firebird exchange
    // database of the agent positioned in the context, in one transaction: a failure leaves
    // every row as it was. A client the ERP no longer sends (blocked, missing) ends deleted,
    // not ok.
    ClientRefresh actualizar(const std::string& Codigo, int NumeroAlbaranes, ports::ProgressOutput& progreso,
                             const db::Timestamp& FechaInicioConsumo, const db::Timestamp& FechaFinConsumo);

private:
    struct Carga;  // one call's statements and merges

    // One pass over a route's clients; `clave` names the pass in its data sets' watermarks.
    void pasada(Carga& c, long long IdRuta, bool reparto, const std::string& clave);
    // The satellite routines, one client each.
    MergeResult CargarCLIENTES_COMPETENCIA(Carga& c, long long IdCliente);
    MergeResult CargarCLIENTES_CONTACTOS(Carga& c, long long IdCliente);
    MergeResult CargarCLIENTES_DIRECCIONESENVIO(Carga& c, long long IdCliente);
    MergeResult CargarCLIENTES_NOTAS(Carga& c, long long IdCliente);
    MergeResult CargarCLIENTES_RUTAS(Carga& c, long long IdCliente, long long IdRuta);
    MergeResult CargarCLIENTES_CONSUMOS(Carga& c, long long IdCliente, const std::string& Codigo,
                                        const db::Timestamp& FechaInicio, const db::Timestamp& FechaFin);
    MergeResult satelite(Carga& c, Satellite s, std::vector<db::Row> source);
    // A satellite read by its own ERP query with these parameters, then merged.
    MergeResult leido(Carga& c, Satellite s, const std::vector<db::Value>& params);
    // The client's promotions, prices and delivery notes: the steps after the satellites;
    // the notes only when `historia`.
    void extras(Carga& c, long long IdCliente, const std::string& codigo, bool reparto, std::size_t numero,
                std::size_t total, bool historia);

    LoaderContext& ctx_;
    const ClientsPolicy& policy_;
};

class TDatosClientes : public ClientLoader {
public:
    explicit TDatosClientes(LoaderContext& ctx) : ClientLoader(ctx, ClientsPolicy::firebird()) {}

    using ClientLoader::actualizar;
    // True when the client was written again as the ERP sends it; false when the refresh
    // failed (nothing changed) or the ERP no longer sends the client (deleted).
    bool ActualizarClientes(const std::string& Codigo, int NumeroAlbaranes, ports::ProgressOutput& progreso,
                            const db::Timestamp& FechaInicioConsumo, const db::Timestamp& FechaFinConsumo) {
        return actualizar(Codigo, NumeroAlbaranes, progreso, FechaInicioConsumo, FechaFinConsumo).ok;
    }
};

class TDatosClientesSQLite : public ClientLoader {
public:
    explicit TDatosClientesSQLite(LoaderContext& ctx) : ClientLoader(ctx, ClientsPolicy::sqlite()) {}
};

}  // namespace v5::loaders
