/*
 * Maps the settings file onto ConnectionSettings, GeneralSettings and AgentSettings. The CONEXION
 * section holds the connection, while prefix+GENERAL and prefix+AGENTES_n hold one configuration,
 * where the prefix comes from buildPrefijoConfiguracion. Each read loads the file once and takes
 * missing keys from default-built structs. Each write goes through apply, which runs the put
 * helpers and then protectLeftoverPassword inside one ProfileFile::update, so each call replaces
 * the file once. The stored password passes through protection_ on both reading and writing.
 */
#include "session/Settings.h"

#include "session/TextCase.h"

#include <set>

namespace v5::session {

namespace keys {
// agentFrom and putAgents both index these names from 0 to 6 in this order; for k=2 the first name
// is "IdRutaPreventa_2" and the last is "2_TipoCargaClientes".
std::array<std::string, 7> routeSlotKeys(int k) {
    std::string n = std::to_string(k);
    return {"IdRutaPreventa_" + n,    "CodigoRutaPreventa_" + n, "NombreRutaPreventa_" + n, "IdRutaReparto_" + n,
            "CodigoRutaReparto_" + n, "NombreRutaReparto_" + n,  n + "_TipoCargaClientes"};
}
}  // namespace keys

namespace {

std::string generalSection(const std::string& prefix) {
    return prefix + keys::GENERAL;
}

std::string agentSection(const std::string& prefix, int n) {
    return prefix + keys::AGENTES_ + std::to_string(n);
}

GeneralSettings generalFrom(const ProfileText& t, const std::string& prefix) {
    const std::string s = generalSection(prefix);
    // A missing or non-numeric key keeps the default-built struct's value.
    const GeneralSettings d;
    GeneralSettings g;
    g.Num_Agentes = t.getInt(s, keys::NUMEROAGENTES, d.Num_Agentes);
    g.HistoricoAlbaranes = t.getInt(s, keys::HISTORICOALBARANES, d.HistoricoAlbaranes);
    g.ActualizarCada_Horas = t.getInt(s, keys::ACTUALIZARCADAXHORAS, d.ActualizarCada_Horas);
    g.ActualizarCada_Segundos = t.getInt(s, keys::CONTROLPETICIONESCADAXSEGUNDOS, d.ActualizarCada_Segundos);
    g.Ruta_DB = t.getString(s, keys::CARPETABD, d.Ruta_DB);
    g.ConsumoPeriodoAnterior = t.getInt(s, keys::CONSUMOPERIODOANTERIOR, d.ConsumoPeriodoAnterior);
    g.GenerarAlbaranesSobrePedidosDeVenta =
        t.getBool(s, keys::GENERARALBARANESSOBREPEDIDOSVENTA, d.GenerarAlbaranesSobrePedidosDeVenta);
    g.ProgramaConector = t.getInt(s, keys::PROGRAMACONECTOR, d.ProgramaConector);
    g.TrabajadoresPeticiones = t.getInt(s, keys::TRABAJADORESPETICIONES, d.TrabajadoresPeticiones);
    g.LecturasCompletas = t.getBool(s, keys::LECTURASCOMPLETAS, d.LecturasCompletas);
    g.HorasLecturaCompleta = t.getInt(s, keys::HORASLECTURACOMPLETA, d.HorasLecturaCompleta);
    g.ClientesPorCambios = t.getBool(s, keys::CLIENTESPORCAMBIOS, d.ClientesPorCambios);
    return g;
}

AgentSettings agentFrom(const ProfileText& t, const std::string& prefix, int n) {
    const std::string s = agentSection(prefix, n);
    AgentSettings a;
    a.Codigo = t.getString(s, keys::CODIGO, "");
    a.Nombre = t.getString(s, keys::NOMBRE, "");
    a.RutaBD = t.getString(s, keys::RUTABD, "");
    a.RutaBD_SQLite = t.getString(s, keys::RUTABD_SQLITE, "");
    a.IdAgenteVenta = t.getInt(s, keys::IDAGENTEVENTA, 0);
    // Slot k lives in rutas[k - 1]; a missing key gives 0 or an empty string.
    for (int k = 1; k <= routeSlotCount; ++k) {
        auto names = keys::routeSlotKeys(k);
        RouteSlot& r = a.rutas[k - 1];
        r.IdRutaPreventa = t.getInt(s, names[0], 0);
        r.CodigoRutaPreventa = t.getString(s, names[1], "");
        r.NombreRutaPreventa = t.getString(s, names[2], "");
        r.IdRutaReparto = t.getInt(s, names[3], 0);
        r.CodigoRutaReparto = t.getString(s, names[4], "");
        r.NombreRutaReparto = t.getString(s, names[5], "");
        r.TipoCargaClientes = t.getInt(s, names[6], 0);
    }
    return a;
}

// The number n of a section named prefix + AGENTES_ + n (n written in decimal, as the
// writers write it), or nothing.
std::optional<int> agentSectionNumber(const std::string& section, const std::string& prefix) {
    const std::string head = prefix + keys::AGENTES_;
    // The head compares regardless of case, like section lookup, and a bare head with no digits is
    // refused.
    if (section.size() <= head.size() || !equalsIgnoreCase(std::string_view(section).substr(0, head.size()), head))
        return std::nullopt;
    const std::string digits = section.substr(head.size());
    auto n = parseProfileInt(digits);
    // The round trip through to_string refuses "07", "+7" or " 7", whose sections
    // agentSection(prefix, 7) would not name.
    if (!n || *n < 1 || std::to_string(*n) != digits) return std::nullopt;
    return n;
}

AgentSections agentSectionsFrom(const ProfileText& t, const std::string& prefix) {
    AgentSections r;
    r.general = generalFrom(t, prefix);
    const int count = r.general.Num_Agentes;
    // The loop follows the sections in the file, never the count, which may be anything.
    std::set<int> present;
    // Only numbers from 1 to Num_Agentes count, and duplicates fold together in the set, so agents
    // come out once each in ascending order.
    for (const auto& section : t.sections())
        if (auto n = agentSectionNumber(section, prefix); n && *n <= count) present.insert(*n);
    for (int n : present) r.agents.push_back(agentFrom(t, prefix, n));
    // For example, a count of 4 with sections 1 and 3 gives missingCount 2 and firstMissing {2,
    // 4}; at most five numbers are listed, and a count of 0 or less gives none.
    r.missingCount = count > 0 ? count - static_cast<int>(present.size()) : 0;
    for (int n = 1; n <= count && r.firstMissing.size() < 5 && r.firstMissing.size() < std::size_t(r.missingCount); ++n)
        if (!present.count(n)) r.firstMissing.push_back(n);
    return r;
}

}  // namespace

std::string withTrailingSeparator(const std::string& folder) {
    // An empty folder stays empty; "/data" becomes "/data/" where '/' is the separator.
    if (folder.empty() || folder.back() == std::filesystem::path::preferred_separator) return folder;
    return folder + static_cast<char>(std::filesystem::path::preferred_separator);
}

// The upper-cased database name with spaces turned into '_', followed by the company between
// underscores; company 3 gives a prefix ending in "_3_".
std::string buildPrefijoConfiguracion(const std::string& UltimaBaseDatos, int UltimaEmpresa) {
    std::string prefix = upperCase(UltimaBaseDatos);
    for (char& c : prefix)
        if (c == ' ') c = '_';
    return prefix + "_" + std::to_string(UltimaEmpresa) + "_";
}

Settings::Settings(std::filesystem::path file, platform::SecretProtection protection)
    : file_(std::move(file)), protection_(std::move(protection)) {}

ConnectionSettings Settings::readConnection() const {
    const ProfileText t = file_.load();
    const ConnectionSettings d;
    const char* s = keys::CONEXION;
    ConnectionSettings c;
    c.RecordarClave = t.getInt(s, keys::RecordarClave, d.RecordarClave);
    c.UltimoUsuario = t.getString(s, keys::UltimoUsuario, d.UltimoUsuario);
    std::string stored = t.getString(s, keys::UltimaClave, "");
    if (!stored.empty()) {
        // A value that unprotects is used as the password. A value in the protected form that
        // fails to unprotect is dropped, not shown as text.
        if (auto plain = protection_.tryUnprotect(stored))
            c.UltimaClave = *plain;
        else if (!platform::SecretProtection::hasProtectedForm(stored))
            c.UltimaClave = stored;  // written by an earlier version; protected at the next write
    }
    c.UltimoServidor = t.getString(s, keys::UltimoServidor, d.UltimoServidor);
    c.UltimaUnidad = t.getString(s, keys::UltimaUnidad, d.UltimaUnidad);
    c.UltimaBaseDatos = t.getString(s, keys::UltimaBaseDatos, d.UltimaBaseDatos);
    c.UltimaEmpresa = t.getInt(s, keys::UltimaEmpresa, d.UltimaEmpresa);
    c.UltimoGrupoEmpresas = t.getInt(s, keys::UltimoGrupoEmpresas, d.UltimoGrupoEmpresas);
    return c;
}

void Settings::apply(const std::function<void(ProfileText&)>& change) const {
    file_.update([&](ProfileText& t) {
        change(t);
        // Runs after every change, so any write also deals with a plain-text password left in the
        // file.
        protectLeftoverPassword(t);
    });
}

void Settings::protectLeftoverPassword(ProfileText& t) const {
    std::string stored = t.getString(keys::CONEXION, keys::UltimaClave, "");
    if (stored.empty() || platform::SecretProtection::hasProtectedForm(stored)) return;
    // Only RecordarClave equal to 1 keeps the password, now protected; any other value empties the
    // key.
    bool remember = t.getInt(keys::CONEXION, keys::RecordarClave, 0) == 1;
    t.set(keys::CONEXION, keys::UltimaClave, remember ? protection_.protect(stored) : "");
}

void Settings::putConnection(ProfileText& t, const ConnectionSettings& c) const {
    const char* s = keys::CONEXION;
    // When the password is not to be remembered, the key is still written empty, which erases any
    // earlier password.
    std::string clave = c.RecordarClave == 1 && !c.UltimaClave.empty() ? protection_.protect(c.UltimaClave) : "";
    t.setInt(s, keys::RecordarClave, c.RecordarClave);
    t.set(s, keys::UltimoUsuario, c.UltimoUsuario);
    t.set(s, keys::UltimaClave, clave);
    t.set(s, keys::UltimaUnidad, c.UltimaUnidad);
    t.set(s, keys::UltimoServidor, c.UltimoServidor);
    t.set(s, keys::UltimaBaseDatos, c.UltimaBaseDatos);
    t.setInt(s, keys::UltimaEmpresa, c.UltimaEmpresa);
    t.setInt(s, keys::UltimoGrupoEmpresas, c.UltimoGrupoEmpresas);
}

void Settings::putGeneral(ProfileText& t, const std::string& prefix, const GeneralSettings& g) const {
    const std::string s = generalSection(prefix);
    t.setInt(s, keys::NUMEROAGENTES, g.Num_Agentes);
    // CARPETABD is always written with a trailing separator. Only these seven keys are written, so
    // PROGRAMACONECTOR and the other keys generalFrom reads keep whatever the file had.
    t.set(s, keys::CARPETABD, withTrailingSeparator(g.Ruta_DB));
    t.setInt(s, keys::ACTUALIZARCADAXHORAS, g.ActualizarCada_Horas);
    t.setInt(s, keys::CONTROLPETICIONESCADAXSEGUNDOS, g.ActualizarCada_Segundos);
    t.setInt(s, keys::HISTORICOALBARANES, g.HistoricoAlbaranes);
    t.setInt(s, keys::GENERARALBARANESSOBREPEDIDOSVENTA, g.GenerarAlbaranesSobrePedidosDeVenta ? 1 : 0);
    t.setInt(s, keys::CONSUMOPERIODOANTERIOR, g.ConsumoPeriodoAnterior);
}

void Settings::putAgents(ProfileText& t, const std::string& prefix, const std::vector<AgentSettings>& agents) const {
    for (std::size_t i = 0; i < agents.size(); ++i) {
        const AgentSettings& a = agents[i];
        // Agents are numbered by their position from 1, so a list read with gaps is written back
        // renumbered. Only the writers that call removeAgentSectionsAbove drop the sections left
        // above the new count.
        const std::string s = agentSection(prefix, static_cast<int>(i + 1));
        t.set(s, keys::CODIGO, a.Codigo);
        t.set(s, keys::NOMBRE, a.Nombre);
        t.set(s, keys::RUTABD, a.RutaBD);
        t.set(s, keys::RUTABD_SQLITE, a.RutaBD_SQLite);
        t.setInt(s, keys::IDAGENTEVENTA, a.IdAgenteVenta);
        for (int k = 1; k <= routeSlotCount; ++k) {
            auto names = keys::routeSlotKeys(k);
            const RouteSlot& r = a.rutas[k - 1];
            t.setInt(s, names[0], r.IdRutaPreventa);
            t.set(s, names[1], r.CodigoRutaPreventa);
            t.set(s, names[2], r.NombreRutaPreventa);
            t.setInt(s, names[3], r.IdRutaReparto);
            t.set(s, names[4], r.CodigoRutaReparto);
            t.set(s, names[5], r.NombreRutaReparto);
            t.setInt(s, names[6], r.TipoCargaClientes);
        }
    }
}

void Settings::removeAgentSectionsAbove(ProfileText& t, const std::string& prefix, std::size_t count) {
    // sections() is a copy taken before any removal, and removeSection drops every duplicate, so a
    // repeated name later in the list finds nothing to remove.
    for (const auto& section : t.sections())
        if (auto n = agentSectionNumber(section, prefix); n && static_cast<std::size_t>(*n) > count)
            t.removeSection(section);
}

void Settings::writeConnection(const ConnectionSettings& connection) const {
    apply([&](ProfileText& t) { putConnection(t, connection); });
}

GeneralSettings Settings::readGeneral(const std::string& prefix) const {
    return generalFrom(file_.load(), prefix);
}

void Settings::writeGeneral(const std::string& prefix, const GeneralSettings& general) const {
    apply([&](ProfileText& t) { putGeneral(t, prefix, general); });
}

void Settings::writeProgramaConector(const std::string& prefix, int ProgramaConector) const {
    apply([&](ProfileText& t) { t.setInt(generalSection(prefix), keys::PROGRAMACONECTOR, ProgramaConector); });
}

void Settings::writeControlPeticionesCadaXSegundos(const std::string& prefix, int seconds) const {
    apply([&](ProfileText& t) { t.setInt(generalSection(prefix), keys::CONTROLPETICIONESCADAXSEGUNDOS, seconds); });
}

AgentSettings Settings::readAgent(const std::string& prefix, int n) const {
    return agentFrom(file_.load(), prefix, n);
}

AgentSections Settings::readAgentSections(const std::string& prefix) const {
    return agentSectionsFrom(file_.load(), prefix);
}

std::pair<GeneralSettings, std::vector<AgentSettings>> Settings::readGeneralAndAgents(const std::string& prefix) const {
    // The missing-section details of AgentSections are dropped here.
    AgentSections r = readAgentSections(prefix);
    return {std::move(r.general), std::move(r.agents)};
}

void Settings::writeAgents(const std::string& prefix, const std::vector<AgentSettings>& agents) const {
    apply([&](ProfileText& t) { putAgents(t, prefix, agents); });
}

void Settings::writeGeneralAndAgents(const std::string& prefix, GeneralSettings general,
                                     const std::vector<AgentSettings>& agents) const {
    // The count is set from the list so that Num_Agentes, the written sections and the removal of
    // the sections above agree.
    general.Num_Agentes = static_cast<int>(agents.size());
    apply([&](ProfileText& t) {
        putGeneral(t, prefix, general);
        putAgents(t, prefix, agents);
        removeAgentSectionsAbove(t, prefix, agents.size());
    });
}

void Settings::writeTabletConfiguration(const ConnectionSettings& connection, const std::string& prefix,
                                        GeneralSettings general, const std::vector<AgentSettings>& agents) const {
    general.Num_Agentes = static_cast<int>(agents.size());
    apply([&](ProfileText& t) {
        // All three groups change inside one update, so the file is replaced once with all of them
        // together.
        putConnection(t, connection);
        putGeneral(t, prefix, general);
        putAgents(t, prefix, agents);
        removeAgentSectionsAbove(t, prefix, agents.size());
    });
}

}  // namespace v5::session
