/*
 * Builds the in-memory agent list from the settings file. CargarAgentes reads the agent sections,
 * drops those whose code cannot name a folder, posts the rest (posting creates each exchange
 * database folder) and sorts them by code ignoring case. Alongside are the builders of an agent's
 * database paths, the folder creation with the database server's group, and the date arithmetic
 * behind the consumption period.
 */
#include "session/Agentes.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "db/CodePage.h"
#include "platform/Files.h"
#include "platform/ServerAccount.h"
#include "session/TextCase.h"

namespace v5::session {

namespace fs = std::filesystem;

Agente& RxAgentes::post(Agente agent) {
    rows_.push_back(std::move(agent));
    // The folder is made after the push, and the reference returned stays valid only until the
    // next post, which may reallocate rows_.
    RxAgentesAfterPost(rows_.back());
    return rows_.back();
}

void RxAgentes::sortByCodigo() {
    // Stable, so agents whose codes differ only in case keep their file order.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Agente& a, const Agente& b) { return upperCase(a.Codigo) < upperCase(b.Codigo); });
}

const Agente* RxAgentes::find(const std::string& codigo) const {
    // Linear and ignoring case; with two codes equal but for case, the first row is returned.
    for (const auto& a : rows_)
        if (equalsIgnoreCase(a.Codigo, codigo)) return &a;
    return nullptr;
}

std::optional<std::string> motivoCodigoAgenteNoValido(const std::string& codigo) {
    const std::string nombre = "el código de agente \"" + codigo + "\"";
    // Checked before the others, so the quoted-code message is never built around an empty code.
    if (codigo.empty()) return "el código de agente está vacío";
    if (codigo == "." || codigo == "..") return nombre + " no puede ser el nombre de su carpeta";
    if (codigo.find_first_of("/\\") != std::string::npos) return nombre + " contiene un separador de carpetas";
    for (unsigned char c : codigo)
        if (c < 0x20 || c == 0x7F) return "el código de agente contiene caracteres de control";
    try {
        // The converted text is thrown away; only whether the conversion throws matters.
        db::utf8ToWin1252(codigo);
    } catch (const std::exception&) {
        return nombre + " contiene caracteres que Windows-1252 no puede guardar";
    }
    // Compares the UTF-8 byte length, so accented characters count two bytes each.
    if (codigo.size() > NAME_MAX) return nombre + " es demasiado largo para nombre de carpeta";
    return std::nullopt;
}

std::string rutaBDAgente(const std::string& carpetaBD, const std::string& codigo) {
    // For example "/datos" and "A1" give "/datos/A1/" followed by the Firebird file name; the code
    // is used as given, so it must have passed motivoCodigoAgenteNoValido.
    return withTrailingSeparator(carpetaBD) + codigo + static_cast<char>(fs::path::preferred_separator) +
           kFicheroBDFirebird;
}

std::string rutaBDSQLiteAgente(const std::string& carpetaBD, const std::string& codigo) {
    return withTrailingSeparator(carpetaBD) + codigo + static_cast<char>(fs::path::preferred_separator) +
           kFicheroBDSQLite;
}

std::string crearCarpetaAgente(const fs::path& carpeta) {
    const std::string nombre = "la carpeta " + carpeta.string();
    // The mode is reduced by the umask; shareWithServerGroup below sets the final permissions.
    if (::mkdir(carpeta.c_str(), 0770) != 0) {
        if (errno == EEXIST) {
            struct stat st {};
            // An existing folder counts as success and its owner, group and mode are left
            // untouched.
            if (::stat(carpeta.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "";
            return carpeta.string() + " existe y no es una carpeta";
        }
        return "no se puede crear " + nombre + ": " + std::strerror(errno);
    }
    // O_NOFOLLOW makes a symlink put in place of the new folder fail the open instead of having
    // another folder's permissions changed.
    platform::UniqueFd fd(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || !platform::shareWithServerGroup(fd.get(), 02770))
        return "no se pueden dar permisos a " + nombre + ": " + std::strerror(errno);
    return "";
}

void RxAgentesAfterPost(const Agente& agent) {
    if (agent.RutaBD.empty()) return;
    fs::path folder = fs::path(agent.RutaBD).parent_path();
    if (folder.empty()) return;
    // The returned reason is dropped.
    crearCarpetaAgente(folder);
}

db::Timestamp RestarMeses(int meses, const db::Timestamp& fecha) {
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = fecha.year;
    int month = fecha.month - meses;
    // Borrows years as needed: March minus 14 months is January of the year before last.
    while (month <= 0) {
        month += 12;
        --year;
    }
    bool bisiesto = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Clamps the day: 31 March minus 1 month gives 28 February, or 29 in a leap year.
    int maxDia = dias[month - 1] + (month == 2 && bisiesto ? 1 : 0);
    return db::Timestamp{year, month, std::min(fecha.day, maxDia), 0, 0, 0, 0};
}

namespace {

db::Timestamp menosDias(const db::Timestamp& t, int dias) {
    // Goes through the Modified Julian Day so month and year boundaries come out right, then
    // restores the time of day.
    db::Timestamp r = db::Timestamp::fromModifiedJulianDay(t.modifiedJulianDay() - dias);
    r.hour = t.hour;
    r.minute = t.minute;
    r.second = t.second;
    r.fraction = t.fraction;
    return r;
}

}  // namespace

void CargarFechasConsumos(int periodo, PeriodoConsumo& p, const db::Timestamp& ahora) {
    switch (periodo) {
        // Kinds 0 to 2 count back from the existing FechaFinal; 0 and 1 keep its time of day, 2
        // starts at midnight.
        case 0: p.FechaInicial = menosDias(p.FechaFinal, 7); break;
        case 1: p.FechaInicial = menosDias(p.FechaFinal, 15); break;
        case 2: p.FechaInicial = RestarMeses(1, p.FechaFinal); break;
        case 3:
            // Only kind 3 moves FechaFinal too, to `ahora`.
            p.FechaInicial = menosDias(ahora, 30);
            p.FechaFinal = ahora;
            break;
        default: break;
    }
}

void CargarAgentes(const Settings& settings, const std::string& prefijo, ListaAgentes& lista, PeriodoConsumo& periodo,
                   const db::Timestamp& ahora, ports::ActivityLog& log) {
    // Both cleared, so a reload replaces the list instead of adding to it.
    lista.agentes.clear();
    lista.omitidos.clear();
    AgentSections leido = settings.readAgentSections(prefijo);
    lista.general = leido.general;
    CargarFechasConsumos(leido.general.ConsumoPeriodoAnterior, periodo, ahora);

    if (leido.missingCount > 0) {
        std::string numeros;
        // For example firstMissing {3, 5} with missingCount 4 gives "3, 5...".
        for (int n : leido.firstMissing) numeros += (numeros.empty() ? "" : ", ") + std::to_string(n);
        if (leido.missingCount > static_cast<int>(leido.firstMissing.size())) numeros += "...";
        lista.omitidos.push_back("NUMEROAGENTES es " + std::to_string(leido.general.Num_Agentes) + " pero faltan " +
                                 std::to_string(leido.missingCount) + " secciones " + prefijo + keys::AGENTES_ +
                                 "n (n = " + numeros + "): no son agentes");
    }
    for (auto& a : leido.agents) {
        if (auto motivo = motivoCodigoAgenteNoValido(a.Codigo)) {
            lista.omitidos.push_back("se omite un agente: " + *motivo);
            continue;
        }
        Agente row;
        // Copies only the settings part; ActualizaSN is set to 1 for every loaded agent.
        static_cast<AgentSettings&>(row) = std::move(a);
        row.ActualizaSN = 1;
        lista.agentes.post(std::move(row));
    }
    // Logged only after every section is read, so each reason appears once per loading.
    for (const auto& texto : lista.omitidos) log.add("Lista de agentes", texto);
    if (!lista.agentes.empty()) lista.agentes.sortByCodigo();
}

}  // namespace v5::session
