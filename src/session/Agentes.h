#pragma once
// The agent list: the tablets configured for the current database and company, with
// their exchange database paths and route slots, and the consumption period.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/Value.h"
#include "ports/ActivityLog.h"
#include "session/Settings.h"

namespace v5::session {

inline constexpr const char* kFicheroBDFirebird = "BDVendalta_PC.FDB";
inline constexpr const char* kFicheroBDSQLite = "BDVendalta.sqlite";

struct Agente : AgentSettings {
    int ActualizaSN = 1;
    // A route slot (1 to 7) is used when either of its route ids is 1 or more.
    bool slotUsado(int k) const {
        const RouteSlot& s = rutas.at(static_cast<std::size_t>(k - 1));
        return s.IdRutaPreventa >= 1 || s.IdRutaReparto >= 1;
    }
};

// The memory table of agents, sorted by code ignoring case once loaded.
class RxAgentes {
public:
    std::vector<Agente>& rows() { return rows_; }
    const std::vector<Agente>& rows() const { return rows_; }
    bool empty() const { return rows_.empty(); }
    std::size_t size() const { return rows_.size(); }
    void clear() { rows_.clear(); }
    // Appends a row and creates its exchange database folder, as posting a row does.
    Agente& post(Agente agent);
    void sortByCodigo();
    const Agente* find(const std::string& codigo) const;

private:
    std::vector<Agente> rows_;
};

// Why an agent code cannot name the agent's data folder, or nothing when it can: it is
// empty, "." or "..", holds a path separator ("/" or "\\") or a control character, holds a
// character that Windows-1252 cannot (the tablets' and the Firebird files' text), or is
// longer than a file name may be.
std::optional<std::string> motivoCodigoAgenteNoValido(const std::string& codigo);

// New agent's paths: data folder + code + separator + file name.
std::string rutaBDAgente(const std::string& carpetaBD, const std::string& codigo);
std::string rutaBDSQLiteAgente(const std::string& carpetaBD, const std::string& codigo);

// Creates an agent's folder when missing (one level; the data folder itself must exist).
// The local database server must be able to create and use files there: the folder
// belongs to the server's group (new files keep it), and nobody else gets in. A folder
// that exists is left as it is. Empty on success, else why it could not be made.
std::string crearCarpetaAgente(const std::filesystem::path& carpeta);

// Creates the folder of an agent's exchange database when missing. Failures are not
// reported: creating the database reports them later.
void RxAgentesAfterPost(const Agente& agent);

// The consumption period of the client loads.
struct PeriodoConsumo {
    db::Timestamp FechaInicial;
    db::Timestamp FechaFinal;
};

// Months back from a date, the day clamped to the month's length, at 00:00.
db::Timestamp RestarMeses(int meses, const db::Timestamp& fecha);
// Period kind 0 week, 1 fortnight, 2 month, 3 the last 30 days up to now; others change nothing.
void CargarFechasConsumos(int periodo, PeriodoConsumo& p, const db::Timestamp& ahora);

// What the main window keeps after loading the list.
struct ListaAgentes {
    GeneralSettings general;
    RxAgentes agentes;
    std::vector<std::string> omitidos;  // why sections were not taken as agents, as logged
};

// Reloads the general values and the agents of the prefix from the settings file,
// sorted by code, every agent marked for update, folders created. Agent sections that
// NUMEROAGENTES counts but the file lacks are no agents, and neither is a section whose
// code cannot name a folder: each such case is written to the log once per loading and
// kept in lista.omitidos.
void CargarAgentes(const Settings& settings, const std::string& prefijo, ListaAgentes& lista, PeriodoConsumo& periodo,
                   const db::Timestamp& ahora, ports::ActivityLog& log);

}  // namespace v5::session
