/*
 * Adds or updates one agent in the settings file from the ERP. parseSlots turns texts such as
 * 1:4:16:0 into route slots; motivoCarpetaDatosNoValida checks, and creates when missing, the data
 * folder and proves with a trial folder that the database server's group can work there;
 * agenteDesdeERP reads the agent and the codes and names of its routes. prepararAgente merges
 * these into the existing entry or a new one and creates the agent's folder, and configurarAgente
 * writes the result, so every check runs before anything reaches the settings file.
 */
#include "session/ConfiguracionAgente.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>

#include "platform/Files.h"
#include "platform/ServerAccount.h"
#include "session/TextCase.h"
#include "util/Text.h"

namespace v5::session {

namespace fs = std::filesystem;

namespace {

// A whole number of digits only, within [0, max].
std::optional<long long> numero(std::string_view s, long long max) {
    // Digits only, which rejects signs, spaces and an empty part before from_chars runs.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    long long n = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
    // A value too large for long long makes from_chars report out of range, which is also refused.
    if (error != std::errc() || end != s.data() + s.size() || n > max) return std::nullopt;
    return n;
}

}  // namespace

SlotPedido parseSlot(std::string_view texto) {
    // A copy of the whole text for the error messages.
    const std::string t(texto);
    std::vector<std::string_view> partes;
    // Splits on every colon and keeps empty parts: "1::16" gives three parts with an empty middle
    // one, which numero refuses, and a trailing colon adds a fifth part.
    for (std::size_t start = 0;;) {
        auto colon = texto.find(':', start);
        partes.push_back(texto.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (partes.size() < 3 || partes.size() > 4)
        throw std::invalid_argument("ruta mal escrita '" + t + "': use K:PREVENTA:REPARTO[:TIPO], p. ej. 1:4:16:0");
    SlotPedido s;
    auto k = numero(partes[0], routeSlotCount);
    // numero already caps K at routeSlotCount; 0 is refused here.
    if (!k || *k < 1) throw std::invalid_argument("ruta '" + t + "': K debe ser un número de 1 a 7");
    s.k = static_cast<int>(*k);
    // Ids are capped at int's maximum because agenteDesdeERP stores them as int; 0 is allowed and
    // leaves that route unread and its code and name empty.
    constexpr long long maxId = std::numeric_limits<int>::max();  // the ERP's ids are INTEGER
    auto id = [&](std::string_view parte, const char* cual) {
        auto n = numero(parte, maxId);
        if (!n)
            throw std::invalid_argument("ruta '" + t + "': el id de la ruta de " + cual +
                                        " debe ser un número de 0 a " + std::to_string(maxId));
        return *n;
    };
    s.idRutaPreventa = id(partes[1], "preventa");
    s.idRutaReparto = id(partes[2], "reparto");
    // Without a fourth part, tipoCargaClientes keeps SlotPedido's default.
    if (partes.size() == 4) {
        auto tipo = numero(partes[3], 1);
        if (!tipo)
            throw std::invalid_argument("ruta '" + t +
                                        "': TIPO debe ser 0 (Preventa + Reparto) o 1 (Preventa = Reparto)");
        s.tipoCargaClientes = static_cast<int>(*tipo);
    }
    return s;
}

std::vector<SlotPedido> parseSlots(const std::vector<std::string>& textos) {
    std::vector<SlotPedido> slots;
    std::set<int> vistos;
    for (const auto& t : textos) {
        slots.push_back(parseSlot(t));
        // A repeated K throws, since the later text would otherwise overwrite the earlier slot.
        if (!vistos.insert(slots.back().k).second)
            throw std::invalid_argument("la ruta " + std::to_string(slots.back().k) + " se indica más de una vez");
    }
    return slots;
}

std::optional<std::string> motivoCarpetaDatosNoValida(const fs::path& carpeta) {
    const std::string nombre = "la carpeta de datos " + carpeta.string();
    // The text checks come before anything touches the filesystem.
    if (carpeta.empty()) return std::string("no se ha indicado la carpeta de datos");
    if (!carpeta.is_absolute()) return nombre + " no es una ruta absoluta";
    for (unsigned char c : carpeta.string())
        if (c < 0x20 || c == 0x7F) return nombre + " contiene caracteres de control";

    std::error_code ec;
    // When existence cannot be determined, the folder is treated as missing and create_directories
    // reports the error.
    if (!fs::exists(carpeta, ec)) {
        fs::create_directories(carpeta, ec);
        if (ec) return "no se puede crear " + nombre + ": " + ec.message();
    }
    if (!fs::is_directory(carpeta, ec)) return nombre + " no es una carpeta";

    auto servidor = platform::serverAccount();
    if (!servidor)
        return std::string("no existe el usuario ") + platform::kServerAccountName + " del servidor de bases de datos";
    // Names the first folder on the path that the server's account cannot enter.
    if (auto cerrada = platform::firstFolderClosedTo(*servidor, carpeta))
        return std::string("el servidor de bases de datos (usuario ") + platform::kServerAccountName +
               ") no puede entrar en " + cerrada->string();

    // A trial agent folder, made as the real ones are, shows whether both sides can work there.
    std::string prueba = (carpeta / ".vendalta5-prueba-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place with a unique suffix, so an existing folder is never
    // reused.
    if (!::mkdtemp(prueba.data())) return "no se puede escribir en " + nombre + ": " + std::strerror(errno);
    std::optional<std::string> motivo;
    {
        platform::UniqueFd fd(::open(prueba.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        // A trial folder that gets its permissions but does not end up in the server's group still
        // fails, since the server could not use files made there.
        if (!fd || !platform::shareWithServerGroup(fd.get(), 02770) || ::fstat(fd.get(), &st) != 0)
            motivo = "no se pueden dar permisos en " + nombre + ": " + std::strerror(errno);
        else if (st.st_gid != servidor->gid)
            motivo = std::string("las carpetas de agente en ") + carpeta.string() +
                     " no pueden pasar al grupo del servidor de bases de datos (" + platform::kServerAccountName + ")";
    }
    ::rmdir(prueba.c_str());
    // The trial folder was removed before this return, whatever the outcome.
    return motivo;
}

Agente agenteDesdeERP(db::Transaction& erp, long long idEmpresa, const std::string& codigo,
                      const std::string& carpetaBD, const std::vector<SlotPedido>& slots) {
    // Matches CODIGO exactly within the company; the first row is used.
    auto filas = erp.query("SELECT IDAGENTESVENTA, CODIGO, NOMBRE FROM AGENTESVENTA WHERE CODIGO = ? AND EMPRESA = ?",
                           {codigo, idEmpresa});
    if (filas.empty())
        throw std::runtime_error("el agente " + codigo + " no existe en la empresa " + std::to_string(idEmpresa));
    Agente a;
    a.IdAgenteVenta = static_cast<int>(filas[0][0].asInt());
    // Trailing spaces are trimmed, and the trimmed code then names the folder and database paths.
    a.Codigo = util::trimmedTrailingSpaces(filas[0][1].asText());
    a.Nombre = util::trimmedTrailingSpaces(filas[0][2].asText());
    a.RutaBD = rutaBDAgente(carpetaBD, a.Codigo);
    a.RutaBD_SQLite = rutaBDSQLiteAgente(carpetaBD, a.Codigo);

    // Prepared once and reused for every route id; close() after each read lets it execute again.
    auto ruta = erp.prepare("SELECT CODIGO, NOMBRE FROM RUTAS WHERE IDRUTAS = ?");
    auto leerRuta = [&](long long id, std::string& cod, std::string& nom) {
        if (id <= 0) return;
        ruta->execute({id});
        if (!ruta->next()) throw std::runtime_error("la ruta " + std::to_string(id) + " no existe");
        cod = util::trimmedTrailingSpaces(ruta->getText(0));
        nom = util::trimmedTrailingSpaces(ruta->getText(1));
        ruta->close();
    };
    for (const auto& s : slots) {
        // Checked again, since slots need not come from parseSlot.
        if (s.k < 1 || s.k > routeSlotCount)
            throw std::runtime_error("la ruta " + std::to_string(s.k) + " no es de 1 a 7");
        RouteSlot& r = a.rutas[static_cast<std::size_t>(s.k - 1)];
        r.IdRutaPreventa = static_cast<int>(s.idRutaPreventa);
        r.IdRutaReparto = static_cast<int>(s.idRutaReparto);
        r.TipoCargaClientes = s.tipoCargaClientes;
        leerRuta(s.idRutaPreventa, r.CodigoRutaPreventa, r.NombreRutaPreventa);
        leerRuta(s.idRutaReparto, r.CodigoRutaReparto, r.NombreRutaReparto);
    }
    return a;
}

void ponerAgente(std::vector<AgentSettings>& agentes, const Agente& agente) {
    for (auto& a : agentes)
        if (equalsIgnoreCase(a.Codigo, agente.Codigo)) {
            a = agente;
            return;
        }
    agentes.push_back(agente);
}

AgenteConfigurado prepararAgente(const Settings& settings, const std::string& prefijo, db::Transaction& erp,
                                 long long idEmpresa, const std::string& codigo, const std::string& carpetaDatos,
                                 const std::vector<SlotPedido>& slots) {
    // The code is checked before the settings or the ERP are read.
    if (auto motivo = motivoCodigoAgenteNoValido(codigo)) throw std::runtime_error(*motivo);
    auto [general, agentes] = settings.readGeneralAndAgents(prefijo);
    AgentSettings* existente = nullptr;
    for (auto& a : agentes)
        if (equalsIgnoreCase(a.Codigo, codigo)) existente = &a;

    if (!carpetaDatos.empty()) {
        fs::path carpeta = fs::absolute(carpetaDatos).lexically_normal();
        if (auto motivo = motivoCarpetaDatosNoValida(carpeta)) throw std::runtime_error(*motivo);
        // The given folder, made absolute and normalised, becomes the general data folder that is
        // written with the agent.
        general.Ruta_DB = withTrailingSeparator(carpeta.string());
    }
    // Only an agent without a database path needs the configured data folder checked here; an
    // existing one keeps its own paths.
    const bool nuevo = existente == nullptr || existente->RutaBD.empty();
    if (nuevo && carpetaDatos.empty()) {
        if (general.Ruta_DB.empty()) throw std::runtime_error("no hay carpeta de datos (CARPETABD) configurada");
        if (auto motivo = motivoCarpetaDatosNoValida(general.Ruta_DB)) throw std::runtime_error(*motivo);
    }

    Agente erpAgente = agenteDesdeERP(erp, idEmpresa, codigo, general.Ruta_DB, slots);
    if (auto motivo = motivoCodigoAgenteNoValido(erpAgente.Codigo)) throw std::runtime_error(*motivo);

    AgenteConfigurado r;
    // Unlike `nuevo`, an existing entry with an empty path still counts as not new here.
    r.nuevo = existente == nullptr;
    if (existente) {
        static_cast<AgentSettings&>(r.agente) = *existente;
        r.agente.Codigo = erpAgente.Codigo;
        r.agente.Nombre = erpAgente.Nombre;
        r.agente.IdAgenteVenta = erpAgente.IdAgenteVenta;
        // Only the slots given are replaced; the others keep their settings, while code, name and
        // id come from the ERP.
        for (const auto& s : slots) r.agente.rutas[s.k - 1] = erpAgente.rutas[s.k - 1];
        if (r.agente.RutaBD.empty()) {
            r.agente.RutaBD = erpAgente.RutaBD;
            r.agente.RutaBD_SQLite = erpAgente.RutaBD_SQLite;
        }
    } else {
        r.agente = erpAgente;
    }

    // The folder first: a new agent that cannot have one is not written at all.
    std::string fallo = crearCarpetaAgente(fs::path(r.agente.RutaBD).parent_path());
    // For an existing agent with a database path, a folder failure is ignored and the settings are
    // still written.
    if (!fallo.empty() && nuevo) throw std::runtime_error(fallo);

    // Replaces the first entry whose code matches ignoring case, or appends the agent.
    ponerAgente(agentes, r.agente);
    r.general = general;
    r.agentes = std::move(agentes);
    return r;
}

AgenteConfigurado configurarAgente(const Settings& settings, const std::string& prefijo, db::Transaction& erp,
                                   long long idEmpresa, const std::string& codigo, const std::string& carpetaDatos,
                                   const std::vector<SlotPedido>& slots) {
    AgenteConfigurado r = prepararAgente(settings, prefijo, erp, idEmpresa, codigo, carpetaDatos, slots);
    // Reached only when prepararAgente did not throw, so a failed check leaves the settings file
    // unchanged.
    settings.writeGeneralAndAgents(prefijo, r.general, r.agentes);
    return r;
}

}  // namespace v5::session
