#include "exchange/CrearBDs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <thread>

#include "exchange/ExchangeSchema.h"
#include "platform/ProcessLauncher.h"
#include "platform/ProgramFolder.h"
#include "platform/SystemViewer.h"

namespace v5::exchange {

namespace fs = std::filesystem;

namespace {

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
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The script holds the administrator's password: only its owner may read it.
bool writeScript(const fs::path& script, const std::string& text) {
    int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

}  // namespace

std::string rutaSQLiteDe(const std::string& rutaFirebird) {
    return replaceIgnoringCase(rutaFirebird, "BDVendalta_PC.FDB", "BDVendalta.sqlite");
}

std::string rutaScriptDe(const std::string& rutaFirebird) {
    return replaceIgnoringCase(rutaFirebird, "BDVendalta_PC.FDB", "BDVendalta.sql");
}

fs::path BuscarSeguridadFirebird() {
    for (const char* p : {"/var/lib/firebird/3.0/system/security3.fdb", "/opt/firebird/security3.fdb",
                          "/var/lib/firebird/system/security3.fdb", "/opt/firebird/security2.fdb"}) {
        std::error_code ec;
        if (fs::exists(p, ec)) return p;
    }
    return {};
}

std::optional<fs::path> buscarIsql() {
    for (const char* p : {"/usr/bin/isql-fb", "/opt/firebird/bin/isql"}) {
        std::error_code ec;
        if (fs::exists(p, ec)) return fs::path(p);
    }
    if (auto p = platform::findOnPath("isql-fb")) return p;
    return std::nullopt;
}

std::vector<std::string> CreadorBDs::CrearBDTablet_FB(const std::string& rutaFirebird,
                                                      const std::string& passwordSYSDBA) {
    std::vector<std::string> errores;
    std::optional<fs::path> isql = isqlSet_ ? isql_ : buscarIsql();
    const fs::path script = rutaScriptDe(rutaFirebird);

    std::error_code ec;
    if (isql && !isql->empty()) {
        std::string text = "SET SQL DIALECT 1;\n\nCREATE DATABASE '" + quoted(session::localServerPath(rutaFirebird)) +
                           "' USER 'SYSDBA' PASSWORD '" + quoted(passwordSYSDBA) +
                           "' PAGE_SIZE 16384 DEFAULT CHARACTER SET NONE;\n";
        if (writeScript(script, text)) {
            for (int run = 0; run < 21 && !fs::exists(rutaFirebird, ec); ++run) {
                ++isqlRuns_;
                platform::LaunchRequest req;
                req.program = *isql;
                req.arguments = {"-q", "-i", script.string()};
                req.workingFolder = isql->parent_path();
                platform::runAndWait(req);
            }
        }
        for (int i = 0; i < 100 && fs::exists(script, ec); ++i) {
            fs::remove(script, ec);
            if (fs::exists(script, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    if (fs::exists(rutaFirebird, ec)) {
        try {
            datos_.AbrirBD_Tablet_FB("SYSDBA", passwordSYSDBA, rutaFirebird);
            for (const auto& sql : firebirdSchemaStatements()) {
                std::string r = datos_.EjecutarSQLTablet(sql);
                if (!trim(r).empty()) errores.push_back(r);
            }
        } catch (const std::exception& e) {
            errores.push_back(e.what());
        }
    } else {
        errores.push_back("LA BASE DE DATOS (" + rutaFirebird + ") NO HA SIDO CREADA");
    }

    if (!errores.empty()) {
        fs::path log = platform::programFolder() / kFicheroErroresCreacion;
        std::ofstream out(log, std::ios::binary | std::ios::trunc);
        for (const auto& e : errores) out << e << "\r\n";
        out.close();
        if (mostrarErrores_) platform::openWithSystemViewer(log);
    }
    return errores;
}

bool CreadorBDs::CrearTablasSQLite() {
    // The session's exchange connection has no transaction open between calls.
    auto tx = datos_.SQLConnectionK5Tablet().begin();
    for (const auto& sql : sqliteSchemaStatements()) {
        try {
            tx->execute(sql);
        } catch (const std::exception& e) {
            // Nothing of a half-made schema is kept.
            dialogs_.showMessage(e.what());
            return false;
        }
    }
    tx->commit();
    return true;
}

ResultadoCreacion CreadorBDs::CrearBDsAgente(const std::string& rutaFirebird) {
    ResultadoCreacion r;
    const std::string rutaSQLite = rutaSQLiteDe(rutaFirebird);
    std::error_code ec;
    auto& s = datos_.sesion;
    if (!fs::exists(rutaFirebird, ec)) {
        r.errores = CrearBDTablet_FB(rutaFirebird, s.PasswordSYSDBA);
        r.firebirdCreada = fs::exists(rutaFirebird, ec);
        if (r.firebirdCreada) datos_.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, rutaFirebird);
    }
    if (!fs::exists(rutaSQLite, ec)) {
        datos_.AbrirBD_Tablet(rutaSQLite);
        r.sqliteCreada = CrearTablasSQLite();
    }
    return r;
}

}  // namespace v5::exchange
