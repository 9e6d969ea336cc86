#pragma once

#include "platform/SecretProtection.h"
#include "session/ProfileFile.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace v5::session {

// Section and key names of conf_Tablet.ini.
namespace keys {
inline constexpr const char* CONEXION = "CONEXION";
inline constexpr const char* RecordarClave = "RecordarClave";
inline constexpr const char* UltimoUsuario = "UltimoUsuario";
inline constexpr const char* UltimaClave = "UltimaClave";
inline constexpr const char* UltimoServidor = "UltimoServidor";
inline constexpr const char* UltimaUnidad = "UltimaUnidad";
inline constexpr const char* UltimaBaseDatos = "UltimaBaseDatos";
inline constexpr const char* UltimaEmpresa = "UltimaEmpresa";
inline constexpr const char* UltimoGrupoEmpresas = "UltimoGrupoEmpresas";

inline constexpr const char* GENERAL = "GENERAL";
inline constexpr const char* NUMEROAGENTES = "NUMEROAGENTES";
inline constexpr const char* CARPETABD = "CARPETABD";
inline constexpr const char* ACTUALIZARCADAXHORAS = "ACTUALIZARCADAXHORAS";
inline constexpr const char* CONTROLPETICIONESCADAXSEGUNDOS = "CONTROLPETICIONESCADAXSEGUNDOS";
inline constexpr const char* HISTORICOALBARANES = "HISTORICOALBARANES";
inline constexpr const char* GENERARALBARANESSOBREPEDIDOSVENTA = "GENERARALBARANESSOBREPEDIDOSVENTA";
inline constexpr const char* CONSUMOPERIODOANTERIOR = "CONSUMOPERIODOANTERIOR";
inline constexpr const char* PROGRAMACONECTOR = "PROGRAMACONECTOR";
inline constexpr const char* TRABAJADORESPETICIONES = "TRABAJADORESPETICIONES";
inline constexpr const char* LECTURASCOMPLETAS = "LECTURASCOMPLETAS";
inline constexpr const char* HORASLECTURACOMPLETA = "HORASLECTURACOMPLETA";
inline constexpr const char* CLIENTESPORCAMBIOS = "CLIENTESPORCAMBIOS";

inline constexpr const char* AGENTES_ = "AGENTES_";
inline constexpr const char* CODIGO = "CODIGO";
inline constexpr const char* NOMBRE = "NOMBRE";
inline constexpr const char* RUTABD = "RUTABD";
inline constexpr const char* RUTABD_SQLITE = "RUTABD_SQLITE";
inline constexpr const char* IDAGENTEVENTA = "IDAGENTEVENTA";

// The seven keys of route slot k (1 to 7), in the order they are written.
std::array<std::string, 7> routeSlotKeys(int k);
}  // namespace keys

inline constexpr int routeSlotCount = 7;

// Section CONEXION: the connection choices of the last sign-in. UltimaClave is the plain
// password in memory; the file only ever holds it protected.
struct ConnectionSettings {
    int RecordarClave = 0;
    std::string UltimoUsuario = "SYSDBA";
    std::string UltimaClave;
    std::string UltimoServidor = "localHost (Mi PC)";
    std::string UltimaUnidad = "C";
    std::string UltimaBaseDatos;
    int UltimaEmpresa = 0;
    int UltimoGrupoEmpresas = 0;

    bool operator==(const ConnectionSettings&) const = default;
};

// Section prefix + GENERAL, named after the main window's fields it feeds.
struct GeneralSettings {
    int Num_Agentes = 0;                               // NUMEROAGENTES
    std::string Ruta_DB;                               // CARPETABD
    int ActualizarCada_Horas = 1;                      // ACTUALIZARCADAXHORAS
    int ActualizarCada_Segundos = 5;                   // CONTROLPETICIONESCADAXSEGUNDOS
    int HistoricoAlbaranes = 5;                        // HISTORICOALBARANES
    bool GenerarAlbaranesSobrePedidosDeVenta = false;  // GENERARALBARANESSOBREPEDIDOSVENTA
    int ConsumoPeriodoAnterior = 0;                    // CONSUMOPERIODOANTERIOR
    int ProgramaConector = 0;                          // PROGRAMACONECTOR
    int TrabajadoresPeticiones = 1;                    // TRABAJADORESPETICIONES: the service's workers (set by hand)
    bool LecturasCompletas = false;   // LECTURASCOMPLETAS: every load reads the whole ERP (set by hand)
    int HorasLecturaCompleta = 24;    // HORASLECTURACOMPLETA: a whole read at least this often (0: never)
    bool ClientesPorCambios = true;   // CLIENTESPORCAMBIOS: clients read by changes too (0: whole)

    bool operator==(const GeneralSettings&) const = default;
};

// Route slot k of an agent; its keys end in _k (the load type's begins with k).
struct RouteSlot {
    int IdRutaPreventa = 0;
    std::string CodigoRutaPreventa;
    std::string NombreRutaPreventa;
    int IdRutaReparto = 0;
    std::string CodigoRutaReparto;
    std::string NombreRutaReparto;
    int TipoCargaClientes = 0;

    bool operator==(const RouteSlot&) const = default;
};

// Section prefix + AGENTES_n, named after the agent list's fields.
struct AgentSettings {
    std::string Codigo;                             // CODIGO
    std::string Nombre;                             // NOMBRE
    std::string RutaBD;                             // RUTABD
    std::string RutaBD_SQLite;                      // RUTABD_SQLITE
    int IdAgenteVenta = 0;                          // IDAGENTEVENTA
    std::array<RouteSlot, routeSlotCount> rutas{};  // slot k is rutas[k - 1]

    bool operator==(const AgentSettings&) const = default;
};

// The data folder as CARPETABD holds it: with a trailing path separator (none when empty).
std::string withTrailingSeparator(const std::string& folder);

// The agent sections of a prefix as the file has them. Only sections 1 to NUMEROAGENTES
// count, and only those present: a count above the sections in the file adds no agents.
struct AgentSections {
    GeneralSettings general;
    std::vector<AgentSettings> agents;  // the sections present, in their numbers' order
    int missingCount = 0;               // numbers from 1 to NUMEROAGENTES without a section
    std::vector<int> firstMissing;      // the first few of those numbers
};

// PrefijoConfiguracion: the database name in upper case with every blank (space) made
// "_", then "_", the company id and "_". Other characters stay as they are.
std::string buildPrefijoConfiguracion(const std::string& UltimaBaseDatos, int UltimaEmpresa);

// The typed view of conf_Tablet.ini. Every read and every write group opens the file
// and lets it go. Writes raise std::system_error when the file cannot be written, and
// leave it as it was; SecretError when the password cannot be protected.
//
// Any write also puts right a password that an earlier version left readable in the file:
// it is protected when RecordarClave is 1 and emptied otherwise.
class Settings {
public:
    Settings(std::filesystem::path file, platform::SecretProtection protection);

    const std::filesystem::path& path() const { return file_.path(); }

    // A remembered password reads back plain. A readable value left by an earlier version
    // is taken as typed; a protected value that no longer opens (the key is lost or
    // belongs to another user) reads as no password.
    ConnectionSettings readConnection() const;
    // RecordarClave, UltimoUsuario, UltimaClave, UltimaUnidad, UltimoServidor,
    // UltimaBaseDatos, UltimaEmpresa, UltimoGrupoEmpresas, in this order. UltimaClave is
    // written protected when RecordarClave is 1, else empty.
    void writeConnection(const ConnectionSettings& connection) const;

    GeneralSettings readGeneral(const std::string& prefix) const;
    // NUMEROAGENTES, CARPETABD (with a trailing separator), ACTUALIZARCADAXHORAS,
    // CONTROLPETICIONESCADAXSEGUNDOS, HISTORICOALBARANES, GENERARALBARANESSOBREPEDIDOSVENTA,
    // CONSUMOPERIODOANTERIOR.
    void writeGeneral(const std::string& prefix, const GeneralSettings& general) const;
    void writeProgramaConector(const std::string& prefix, int ProgramaConector) const;
    void writeControlPeticionesCadaXSegundos(const std::string& prefix, int seconds) const;

    // Agent n (from 1) of the prefix.
    AgentSettings readAgent(const std::string& prefix, int n) const;
    // The general section and the agent sections 1 to its NUMEROAGENTES that are present,
    // from one reading of the file.
    AgentSections readAgentSections(const std::string& prefix) const;
    // The same, without the count of missing sections.
    std::pair<GeneralSettings, std::vector<AgentSettings>> readGeneralAndAgents(const std::string& prefix) const;
    // Agent sections 1 to agents.size(), keys in their fixed order. Higher sections left
    // from a longer list stay in the file.
    void writeAgents(const std::string& prefix, const std::vector<AgentSettings>& agents) const;
    // The general keys with NUMEROAGENTES = agents.size(), then the agents, in one
    // replacement of the file: a failure or a kill leaves either the old file or the new.
    // The prefix's agent sections numbered above the list are removed: an agent taken out
    // of the list must not come back with a later, longer count.
    void writeGeneralAndAgents(const std::string& prefix, GeneralSettings general,
                               const std::vector<AgentSettings>& agents) const;

    // What the tablet configuration screen saves on closing, in one replacement of the
    // file: the connection, the general keys with NUMEROAGENTES = agents.size(), the agents;
    // higher agent sections removed as above.
    void writeTabletConfiguration(const ConnectionSettings& connection, const std::string& prefix,
                                  GeneralSettings general, const std::vector<AgentSettings>& agents) const;

private:
    void apply(const std::function<void(ProfileText&)>& change) const;
    void putConnection(ProfileText& text, const ConnectionSettings& connection) const;
    void putGeneral(ProfileText& text, const std::string& prefix, const GeneralSettings& general) const;
    void putAgents(ProfileText& text, const std::string& prefix, const std::vector<AgentSettings>& agents) const;
    static void removeAgentSectionsAbove(ProfileText& text, const std::string& prefix, std::size_t count);
    void protectLeftoverPassword(ProfileText& text) const;

    ProfileFile file_;
    platform::SecretProtection protection_;
};

}  // namespace v5::session
