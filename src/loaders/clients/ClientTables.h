#pragma once
// What the client loader reads and writes, declared as values: the ERP queries of a
// route's client list and of the six satellite tables, each exchange table's merge
// (columns in the ERP query's order, key, rules, error texts), the full update's emptying
// and the progress and error texts of every per-client step, for either engine.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "db/Value.h"
#include "loaders/EnginePolicy.h"
#include "loaders/ErpChanges.h"
#include "loaders/TableMerge.h"

namespace v5::loaders {

// The rows of the client loader's differences between the two engines.
struct ClientsPolicy {
    db::Engine engine;
    bool fullUpdateMarksChanges;     // a full update switches MarcarCambiosSN on
    bool clientLookupWithoutBlanks;  // a client's code is looked up again without its blanks
    DifferenceRule clientRule;       // when a difference in the client row counts
    const char* contactEmailColumn;  // the contacts' e-mail column of the exchange table
    bool satellitesCommit;           // a satellite routine commits the transaction it began
    bool consumptionIdStartsAtZero;  // a new consumption row is written with id 0 (the trigger numbers it)

    const EnginePolicy& exchange() const { return EnginePolicy::of(engine); }

    static const ClientsPolicy& firebird();
    static const ClientsPolicy& sqlite();
    static const ClientsPolicy& of(db::Engine engine);
};

// The weekday columns of the ERP's CLIENTESRUTAS, Monday (day 1) first.
inline constexpr std::array<const char*, 7> kDiasSemana = {"LUNES",   "MARTES", "MIERCOLES", "JUEVES",
                                                           "VIERNES", "SABADO", "DOMINGO"};

// The client list of one route (bound route id), visiting order. For the days 1 to 7 the
// day's column must be 1; any other day number takes the whole route.
std::string clientesServidorSql(int Dia);
// The ids of the non-blocked clients of one route (bound route id) on the day, as above: the
// client condition of the per-client queries when they are counted for a whole route.
std::string clientesRutaSql(int Dia);
// The ids and codes of the same list, in the same order, without the client rows: the clients
// whose other data sets a load by changes still walks.
std::string clientesIdsSql(int Dia);
// Which client-list rows a reload by changes asks for: a row of any joined table written
// since the mark. `anyRoute`: also a client whose row on any route was, for the pre-sale list
// of "Preventa = Reparto", whose membership the delivery route decides.
ChangeTest clientesChanges(bool anyRoute);
// Columns of a client-list row: the merged ones (IDCLIENTES ... APLICAR_RECARGO), then the
// route's visit days, which give the next delivery date.
inline constexpr std::size_t kColumnasCliente = 107;
inline constexpr std::size_t kColumnaCodigo = 1;
inline constexpr std::size_t kColumnaNombre = 2;
inline constexpr std::size_t kColumnaDiasRuta = kColumnasCliente;  // LUNES; DOMINGO six after
// The client merge of a pass; the delivery pass leaves the route columns out of the comparison.
// The source rows carry FECHA_ENTREGA after the merged columns.
MergeTable clientesTable(const ClientsPolicy& policy, bool reparto);
// One client by its code (bound), on whatever route: a row per route it is on, or one
// without route columns.
std::string clienteServidorSql();
// The refresh of one client: exact code, no delivery date (target parameter: the code).
MergeTable clienteRefreshTable(const ClientsPolicy& policy);

// The satellites, in the order a client's steps run them.
enum class Satellite { Competencia, Contactos, DireccionesEnvio, Notas, Rutas, Consumos };

// One satellite: its ERP source by client id (and route id for the visit days) and its merge.
struct SatelliteTable {
    Satellite satellite;
    const char* dataSet;       // the catalogue's name
    const char* table;         // the exchange table
    std::string source;        // the ERP query (the consumptions: the ERP procedure's name)
    const char* step;          // the step's name in the progress and error texts
    int blanks;                // blanks between the code and "Registro" in the progress text
    ChangeTest changes;        // which source rows a reload by changes asks for (none: the procedure)
    std::size_t clientColumn;  // the client's id among the source's columns
};
const std::vector<SatelliteTable>& satelliteTables();
const SatelliteTable& satelliteTable(Satellite s);
MergeTable satelliteMerge(Satellite s, const ClientsPolicy& policy);
// A satellite's source for every client of a route on the day instead of one: its parameters
// are the route id, then those the satellite takes after the client's (the visit days: the
// route id again).
std::string satelliteRouteSql(Satellite s, int Dia);

// The ERP procedure of the consumptions, and the articles it names by code: read whole once
// per load, as a query per code would cost a round trip for nearly every row.
inline constexpr const char* kProcedimientoConsumos = "PRULTIMOSCONSUMOSCLIENTES";
// The consumptions of a route's clients on a day (route, day with 0 the whole week, start and
// end of the period), counted by the procedure the session creates in the ERP.
inline constexpr const char* kRecuentoConsumos = "SELECT PARREGISTROS FROM PRREGULTIMOSCONSUMOSCLIENTES(?, ?, ?, ?)";
inline constexpr const char* kArticulosServidor = "SELECT CODIGO, IDARTICULOS FROM ARTICULOS ORDER BY IDARTICULOS";
// An article code as the ERP compares it: without trailing blanks.
std::string codigoArticulo(const db::Value& codigo);

// "Cargando CLIENTES ... -> Código:   " + code, two line breaks, blanks, "Registro  Nº: " n " de " total.
std::string textoProgreso(const std::string& paso, bool reparto, const std::string& codigo, int blancos,
                          std::size_t numero, std::size_t total);
// "   Error Cargando CLIENTES PREVENTA - step ->" ("" the client row itself).
std::string textoError(const std::string& paso, bool reparto);

}  // namespace v5::loaders
