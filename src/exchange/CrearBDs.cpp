/*
 * Makes sure each agent's folder holds a complete Firebird database and a complete SQLite
 * database, and reports for each one whether it was created, already existed, was incomplete or
 * could not be made. CrearBDsAgente checks the path, creates the folder, locks it and removes
 * leftover temporary names. For each database it then either checks the existing file or builds a
 * new one under a ".tmp" name and renames it into place without replacing anything. The Firebird
 * file is created by launching isql on a generated script, then filled over a connection. The
 * SQLite file is built in a private folder and copied in. CrearBDsAgentes runs this for the chosen
 * agents and writes every problem to an error file.
 */
#include "exchange/CrearBDs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "exchange/ExchangeSchema.h"
#include "exchange/SchemaCheck.h"
#include "platform/Files.h"
#include "platform/PrivateFolder.h"
#include "platform/ProcessLauncher.h"
#include "platform/ServerAccount.h"
#include "platform/SystemViewer.h"
#include "session/TextCase.h"

namespace v5::exchange {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCarpetaPrivada = "create";  // purpose of the run's private folder
// How long a run waits for another run (or an isql it left running) to let go of the folder.
constexpr std::chrono::seconds kEsperaCarpeta{120};

// Matches on lowercased copies but copies the original text between hits. This works because
// byte-wise tolower keeps lengths equal. Replacing "ab" with "X" in "zAbAB" gives "zXX".
std::string replaceIgnoringCase(const std::string& text, const std::string& what, const std::string& with) {
    auto lower = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::string lt = lower(text), lw = lower(what), out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = lt.find(lw, pos)) != std::string::npos; pos = hit + what.size())
        out += text.substr(pos, hit - pos) + with;
    return out + text.substr(pos);
}

// Text inside an isql string literal.
std::string quoted(const std::string& s) {
    // Doubles each single quote so the text stays inside the literal: O'Brien becomes O''Brien.
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

std::string firstLine(const std::string& s) {
    // With no line break, npos makes substr return the whole string.
    return s.substr(0, s.find_first_of("\r\n"));
}

std::string errnoText() {
    return std::strerror(errno);
}

db::FirebirdParams administrador(const std::string& ruta, const std::string& password) {
    return {session::localServerPath(ruta), "SYSDBA", password, ""};
}

// The agent's folder, held open and locked while its databases are made. The descriptor
// is deliberately inherited by isql: a run killed while isql works leaves the folder
// locked until that isql is done too, so the next run never races it.
class CarpetaAgente {
public:
    CarpetaAgente(fs::path path, platform::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    int fd() const { return fd_.get(); }
    const fs::path& path() const { return path_; }

    // Looks the name up relative to the locked folder's descriptor. AT_SYMLINK_NOFOLLOW reports a
    // link itself rather than its target.
    std::optional<struct stat> stat(const std::string& name) const {
        struct stat st {};
        if (::fstatat(fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        return st;
    }
    bool exists(const std::string& name) const { return stat(name).has_value(); }
    // Removes the name itself, never what a link points to.
    void remove(const std::string& name) const { ::unlinkat(fd(), name.c_str(), 0); }
    // The folder is fsynced after the rename so the new name survives a crash. On failure nothing
    // is synced, and callers remove the temporary file themselves.
    bool publish(const std::string& temporal, const std::string& final) const {
        if (!platform::renameNoReplace(fd(), temporal.c_str(), fd(), final.c_str())) return false;
        ::fsync(fd());
        return true;
    }

private:
    fs::path path_;
    platform::UniqueFd fd_;
};

// Both names are bare file names, used relative to CarpetaAgente's descriptor.
struct Nombres {
    std::string final;
    std::string temporal;
};

Nombres nombresDe(const std::string& ruta) {
    return {fs::path(ruta).filename().string(), fs::path(rutaEnConstruccion(ruta)).filename().string()};
}

// --- checking what is there -------------------------------------------------------------

// A regular file of our own naming; a link or anything else under the name is not used.
std::optional<std::string> noEsFichero(const CarpetaAgente& carpeta, const std::string& nombre) {
    // A missing name also gives the "no es un fichero" message.
    auto st = carpeta.stat(nombre);
    if (st && S_ISREG(st->st_mode)) return std::nullopt;
    return (carpeta.path() / nombre).string() + " no es un fichero";
}

InformeBD comprobarFirebird(const CarpetaAgente& carpeta, const std::string& ruta, const std::string& password) {
    // Starts as Incompleta. Any detail, whether from completarFirebird, faltasFirebird or a failed
    // attach, keeps it there; only an empty list makes it YaExiste.
    InformeBD r{ruta, EstadoBD::Incompleta, {}};
    if (auto motivo = noEsFichero(carpeta, nombresDe(ruta).final)) {
        r.detalle.push_back(*motivo);
        return r;
    }
    try {
        auto fb = db::FirebirdConnection::attach(administrador(ruta, password));
        r.detalle = completarFirebird(*fb);
        auto tx = fb->begin();
        for (auto& falta : faltasFirebird(*tx)) r.detalle.push_back(std::move(falta));
        tx->commit();
    } catch (const std::exception& e) {
        r.detalle.push_back(std::string("no se puede abrir: ") + e.what());
    }
    if (r.detalle.empty()) r.estado = EstadoBD::YaExiste;
    return r;
}

// Copies made readable by everyone by earlier versions get the mode new ones have.
void cerrarAOtros(const CarpetaAgente& carpeta, const std::string& nombre) {
    // O_NOFOLLOW skips links. O_NONBLOCK keeps a FIFO under the name from blocking the open. The
    // nlink==1 test leaves alone a file that is also reachable through another hard link. Mode
    // bits 0007 are the "others" permissions.
    platform::UniqueFd fd(::openat(carpeta.fd(), nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 0007))
        platform::shareWithServerGroup(fd.get(), 0660);
}

InformeBD comprobarSQLite(const CarpetaAgente& carpeta, const std::string& ruta) {
    InformeBD r{ruta, EstadoBD::Incompleta, {}};
    const std::string nombre = nombresDe(ruta).final;
    if (auto motivo = noEsFichero(carpeta, nombre)) {
        r.detalle.push_back(*motivo);
        return r;
    }
    cerrarAOtros(carpeta, nombre);
    try {
        auto sq = db::SqliteConnection::open(ruta);
        auto tx = sq->begin();
        r.detalle = faltasSQLite(*tx);
        tx->commit();
    } catch (const std::exception& e) {
        r.detalle.push_back(std::string("no se puede abrir: ") + e.what());
    }
    if (r.detalle.empty()) r.estado = EstadoBD::YaExiste;
    return r;
}

// --- building ---------------------------------------------------------------------------

struct Construccion {
    // carpeta, privada and isqlRuns are borrowed references, so the Construccion must not outlive
    // the objects in CrearBDsAgente. isqlRuns counts isql launches across all agents.
    const CarpetaAgente& carpeta;
    platform::PrivateFolder& privada;
    std::string password;
    std::optional<fs::path> isql;
    int& isqlRuns;
};

// The Firebird file and its schema, under the temporary name; renamed when whole.
InformeBD CrearBDTablet_FB(const Construccion& c, const std::string& ruta) {
    InformeBD r{ruta, EstadoBD::Fallida, {}};
    const Nombres n = nombresDe(ruta);
    const std::string temporal = rutaEnConstruccion(ruta);

    // Without an isql path, creation is skipped and the existence check below reports the database
    // as not created.
    if (c.isql && !c.isql->empty()) {
        // No user or password in the script: isql takes them from its environment.
        const std::string text = "SET SQL DIALECT 1;\n\nCREATE DATABASE '" +
                                 quoted(session::localServerPath(temporal)) +
                                 "' PAGE_SIZE 16384 DEFAULT CHARACTER SET NONE;\n";
        const fs::path script = c.privada.writeFile("BDVendalta.sql", text);
        // Success is judged only by the temporary file appearing, not by isql's result. isql is
        // launched at most 21 times, stopping as soon as the file exists.
        for (int run = 0; run < 21 && !c.carpeta.exists(n.temporal); ++run) {
            ++c.isqlRuns;
            platform::LaunchRequest req;
            req.program = *c.isql;
            req.arguments = {"-q", "-i", script.string()};
            req.workingFolder = c.isql->parent_path();
            // The path is UTF-8 whatever locale we were started in (see Utf8FileNames.h).
            req.environment = {"ISC_USER=SYSDBA", "ISC_PASSWORD=" + c.password, "LC_ALL=C.UTF-8"};
            platform::runAndWait(req);
        }
        std::error_code ec;
        // The script is removed even when every attempt failed; a removal error is ignored.
        fs::remove(script, ec);
    }
    if (!c.carpeta.exists(n.temporal)) {
        r.detalle.push_back("LA BASE DE DATOS (" + ruta + ") NO HA SIDO CREADA");
        return r;
    }

    std::unique_ptr<db::FirebirdConnection> fb;
    try {
        fb = db::FirebirdConnection::attach(administrador(temporal, c.password));
        // Each statement gets its own transaction, so one failure is recorded and the remaining
        // statements still run.
        for (const auto& sql : firebirdSchemaStatements()) {
            try {
                auto tx = fb->begin();
                tx->execute(sql);
                tx->commit();
            } catch (const std::exception& e) {
                r.detalle.push_back(std::string(e.what()) + " (" + firstLine(sql) + ")");
            }
        }
        auto tx = fb->begin();
        for (auto& falta : faltasFirebird(*tx)) r.detalle.push_back(std::move(falta));
        tx->commit();
        tx.reset();
        // Detaching only when there is nothing to report leaves a faulty database attached, so
        // dropDatabase below can delete it.
        if (r.detalle.empty()) fb->detach();
    } catch (const std::exception& e) {
        r.detalle.push_back(e.what());
    }
    if (!r.detalle.empty()) {
        try {
            if (fb && fb->attached()) fb->dropDatabase();
        } catch (const std::exception&) {}
        // Runs even after a successful drop, covering the cases where the drop failed or the
        // attach never happened.
        c.carpeta.remove(n.temporal);
        return r;
    }
    // The connection is released before the file is renamed.
    fb.reset();
    if (!c.carpeta.publish(n.temporal, n.final)) {
        r.detalle.push_back("no se puede dar a " + temporal + " el nombre " + n.final + ": " + errnoText());
        c.carpeta.remove(n.temporal);
        return r;
    }
    r.estado = EstadoBD::Creada;
    return r;
}

// The SQLite schema in one transaction; the first failing statement ends it, nothing kept.
std::vector<std::string> CrearTablasSQLite(db::Connection& conn) {
    auto tx = conn.begin();
    for (const auto& sql : sqliteSchemaStatements()) {
        try {
            tx->execute(sql);
        } catch (const std::exception& e) {
            return {std::string(e.what()) + " (" + firstLine(sql) + ")"};
        }
    }
    tx->commit();
    return {};
}

// Built in the private folder, where nobody else can reach it, then copied under the
// temporary name (0660, the server's group: it holds CONFIGURACION.CLAVE) and renamed.
InformeBD crearSQLite(const Construccion& c, const std::string& ruta) {
    InformeBD r{ruta, EstadoBD::Fallida, {}};
    const Nombres n = nombresDe(ruta);
    // Uses the final file name but inside the private folder, so the file under construction is
    // never visible in the agent's folder.
    const fs::path obra = c.privada.path() / n.final;
    try {
        auto sq = db::SqliteConnection::open(obra.string());
        r.detalle = CrearTablasSQLite(*sq);
        if (r.detalle.empty()) {
            auto tx = sq->begin();
            r.detalle = faltasSQLite(*tx);
            tx->commit();
        }
    } catch (const std::exception& e) {
        r.detalle.push_back(e.what());
    }
    if (!r.detalle.empty()) return r;

    std::ifstream in(obra, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string content = bytes.str();
    // An empty copy counts as a read failure, because a created schema can never give an empty
    // file.
    if (!in || content.empty()) {
        r.detalle.push_back("no se puede leer " + obra.string());
        return r;
    }
    const std::string temporal = (c.carpeta.path() / n.temporal).string();
    {
        platform::UniqueFd fd(
            ::openat(c.carpeta.fd(), n.temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660));
        // The steps run in order and stop at the first failure, so errnoText reports the step that
        // failed.
        bool ok = fd && platform::shareWithServerGroup(fd.get(), 0660) &&
                  platform::writeAll(fd.get(), content.data(), content.size()) && ::fsync(fd.get()) == 0;
        if (!ok) {
            r.detalle.push_back("no se puede escribir " + temporal + ": " + errnoText());
            // Removes the name only when this call created it.
            if (fd) c.carpeta.remove(n.temporal);
            return r;
        }
    }
    if (!c.carpeta.publish(n.temporal, n.final)) {
        r.detalle.push_back("no se puede dar a " + temporal + " el nombre " + n.final + ": " + errnoText());
        c.carpeta.remove(n.temporal);
        return r;
    }
    r.estado = EstadoBD::Creada;
    return r;
}

void falla(InformeAgente& a, const std::string& motivo) {
    // Both databases get the same reason, so a path or folder problem shows on each.
    for (InformeBD* bd : {&a.firebird, &a.sqlite}) {
        bd->estado = EstadoBD::Fallida;
        bd->detalle = {motivo};
    }
}

}  // namespace

std::string rutaSQLiteDe(const std::string& rutaFirebird) {
    // Replaces the Firebird file name anywhere in the path, including folder names. CrearBDsAgente
    // therefore checks that only the last component changed.
    return replaceIgnoringCase(rutaFirebird, session::kFicheroBDFirebird, session::kFicheroBDSQLite);
}

std::string rutaScriptDe(const std::string& rutaFirebird) {
    return replaceIgnoringCase(rutaFirebird, session::kFicheroBDFirebird, "BDVendalta.sql");
}

std::string rutaEnConstruccion(const std::string& rutaFinal) {
    return rutaFinal + ".tmp";
}

std::string_view textoEstado(EstadoBD estado) {
    switch (estado) {
        case EstadoBD::Creada: return "creada";
        case EstadoBD::YaExiste: return "ya existe";
        case EstadoBD::Incompleta: return "incompleta";
        case EstadoBD::Fallida: break;
    }
    // Fallida, and any value outside the enum, read as "no creada".
    return "no creada";
}

bool InformeAgente::correcto() const {
    // Incompleta counts as a failure here, as Fallida does.
    auto bien = [](const InformeBD& b) { return b.estado == EstadoBD::Creada || b.estado == EstadoBD::YaExiste; };
    return bien(firebird) && bien(sqlite);
}

int InformeCreacion::fallidos() const {
    int n = 0;
    for (const auto& a : agentes) n += a.correcto() ? 0 : 1;
    return n;
}

// Returns the first candidate that exists, or an empty path. An fs::exists error counts as absent.
fs::path BuscarSeguridadFirebird() {
    for (const char* p : {"/var/lib/firebird/3.0/system/security3.fdb", "/opt/firebird/security3.fdb",
                          "/var/lib/firebird/system/security3.fdb", "/opt/firebird/security2.fdb"}) {
        std::error_code ec;
        if (fs::exists(p, ec)) return p;
    }
    return {};
}

// The fixed locations are tried before searching PATH.
std::optional<fs::path> buscarIsql() {
    for (const char* p : {"/usr/bin/isql-fb", "/opt/firebird/bin/isql"}) {
        std::error_code ec;
        if (fs::exists(p, ec)) return fs::path(p);
    }
    if (auto p = platform::findOnPath("isql-fb")) return p;
    return std::nullopt;
}

InformeAgente CreadorBDs::CrearBDsAgente(const std::string& rutaFirebird) {
    InformeAgente a;
    a.firebird.ruta = rutaFirebird;
    // Computed before any check, so every report carries both paths even when it fails early.
    a.sqlite.ruta = rutaSQLiteDe(rutaFirebird);
    const fs::path fbPath(rutaFirebird);
    if (rutaFirebird.empty()) {
        falla(a, "el agente no tiene ruta de base de datos (RUTABD)");
        return a;
    }
    // The file name must match, the SQLite path must stay in the same folder (that is, the
    // replacement touched only the file name), and the path must be absolute.
    if (!session::equalsIgnoreCase(fbPath.filename().string(), session::kFicheroBDFirebird) ||
        fs::path(a.sqlite.ruta).parent_path() != fbPath.parent_path() || !fbPath.is_absolute()) {
        falla(a, "la ruta " + rutaFirebird + " no es la de una base de datos de agente (carpeta absoluta y " +
                     session::kFicheroBDFirebird + ")");
        return a;
    }
    try {
        // Old private folders are cleared before this run makes its own.
        platform::removeStalePrivateFolders(kCarpetaPrivada);
        const fs::path folder = fbPath.parent_path();
        if (std::string fallo = session::crearCarpetaAgente(folder); !fallo.empty()) {
            falla(a, fallo);
            return a;
        }
        platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY));
        if (!fd) {
            falla(a, "no se puede abrir la carpeta " + folder.string() + ": " + errnoText());
            return a;
        }
        // Waits up to kEsperaCarpeta for other runs. The lock lasts while carpeta holds the
        // descriptor, which is until the end of this try block.
        if (!platform::lockExclusive(fd.get(), kEsperaCarpeta)) {
            falla(a, "la carpeta " + folder.string() + " sigue ocupada por otra creación");
            return a;
        }
        CarpetaAgente carpeta(folder, std::move(fd));

        // What interrupted runs may have left: half-built databases, and the script of
        // earlier versions with the password in it.
        if (fs::path(rutaScriptDe(rutaFirebird)).parent_path() == folder)
            carpeta.remove(fs::path(rutaScriptDe(rutaFirebird)).filename().string());
        // Removing the temporary names is safe only because the lock is held. The O_EXCL open in
        // crearSQLite depends on this removal.
        carpeta.remove(nombresDe(a.firebird.ruta).temporal);
        carpeta.remove(nombresDe(a.sqlite.ruta).temporal);

        platform::PrivateFolder privada(kCarpetaPrivada);
        // An isql set on the creator takes precedence over the search.
        const Construccion c{carpeta, privada, datos_.sesion.PasswordSYSDBA, isqlSet_ ? isql_ : buscarIsql(),
                             isqlRuns_};
        try {
            // The Firebird and SQLite databases have separate try blocks, so a Firebird failure
            // does not stop the SQLite one.
            a.firebird = carpeta.exists(nombresDe(a.firebird.ruta).final)
                             ? comprobarFirebird(carpeta, a.firebird.ruta, c.password)
                             : CrearBDTablet_FB(c, a.firebird.ruta);
        } catch (const std::exception& e) {
            a.firebird = {a.firebird.ruta, EstadoBD::Fallida, {e.what()}};
        }
        try {
            a.sqlite = carpeta.exists(nombresDe(a.sqlite.ruta).final) ? comprobarSQLite(carpeta, a.sqlite.ruta)
                                                                      : crearSQLite(c, a.sqlite.ruta);
        } catch (const std::exception& e) {
            a.sqlite = {a.sqlite.ruta, EstadoBD::Fallida, {e.what()}};
        }
    } catch (const std::exception& e) {
        falla(a, e.what());
    }
    return a;
}

InformeCreacion CreadorBDs::CrearBDsAgentes(const session::RxAgentes& agentes, const std::string& codigo) {
    InformeCreacion informe;
    int n = 0;
    // First counts the matching agents so the progress callback knows the total. An empty code
    // selects every agent, and matching ignores case.
    for (const auto& agente : agentes.rows())
        if (codigo.empty() || session::equalsIgnoreCase(agente.Codigo, codigo)) ++n;
    for (const auto& agente : agentes.rows()) {
        if (!codigo.empty() && !session::equalsIgnoreCase(agente.Codigo, codigo)) continue;
        // The callback receives the agent code, the number of agents already done and the total.
        if (alEmpezarAgente_) alEmpezarAgente_(agente.Codigo, static_cast<int>(informe.agentes.size()), n);
        InformeAgente a = CrearBDsAgente(agente.RutaBD);
        a.Codigo = agente.Codigo;
        informe.agentes.push_back(std::move(a));
    }
    // The error file is written only when some agent failed. Then it is truncated and rewritten
    // with one CRLF-terminated line per detail of each Incompleta or Fallida database.
    if (informe.fallidos() == 0) return informe;

    const fs::path& log = ficheroErrores_;
    std::ofstream out(log, std::ios::binary | std::ios::trunc);
    for (const auto& a : informe.agentes)
        for (const InformeBD* bd : {&a.firebird, &a.sqlite})
            if (bd->estado == EstadoBD::Incompleta || bd->estado == EstadoBD::Fallida)
                for (const auto& d : bd->detalle)
                    out << a.Codigo << ": " << bd->ruta << " (" << textoEstado(bd->estado) << "): " << d << "\r\n";
    out.close();
    if (mostrarErrores_) platform::openWithSystemViewer(log);
    return informe;
}

}  // namespace v5::exchange
