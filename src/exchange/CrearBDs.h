#pragma once
// Creating an agent's exchange databases: the Firebird file with the server's own isql,
// then both engines' schemas.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ports/MessageDialogs.h"
#include "session/DatosSesion.h"

namespace v5::exchange {

inline constexpr const char* kFicheroErroresCreacion = "Creacion B.D. Firebird.log";

// The agent's file names beside its Firebird file (every occurrence, ignoring case).
std::string rutaSQLiteDe(const std::string& rutaFirebird);
std::string rutaScriptDe(const std::string& rutaFirebird);

// The security database of the local Firebird installation; empty when none is found.
std::filesystem::path BuscarSeguridadFirebird();
// Firebird's isql on this machine (isql-fb or isql, on the usual paths and PATH).
std::optional<std::filesystem::path> buscarIsql();

struct ResultadoCreacion {
    bool firebirdCreada = false;
    bool sqliteCreada = false;
    std::vector<std::string> errores;  // the error list, one entry per failure
};

class CreadorBDs {
public:
    CreadorBDs(session::TDatosSesion& datos, ports::MessageDialogs& dialogs) : datos_(datos), dialogs_(dialogs) {}

    // Where isql is; by default found on this machine. An empty path means none.
    void setIsql(std::optional<std::filesystem::path> isql) {
        isql_ = std::move(isql);
        isqlSet_ = true;
    }
    // Whether the error list is opened in the system viewer (off in tests and scripts).
    void setMostrarErrores(bool on) { mostrarErrores_ = on; }

    // Creates whichever of the agent's two files is missing.
    ResultadoCreacion CrearBDsAgente(const std::string& rutaFirebird);
    // Creates the Firebird file and its schema; returns the error list (empty: success).
    std::vector<std::string> CrearBDTablet_FB(const std::string& rutaFirebird, const std::string& passwordSYSDBA);
    // The SQLite schema on the session's open SQLite exchange database; false after an error.
    bool CrearTablasSQLite();

    int ejecucionesIsql() const { return isqlRuns_; }

private:
    session::TDatosSesion& datos_;
    ports::MessageDialogs& dialogs_;
    std::optional<std::filesystem::path> isql_;
    bool isqlSet_ = false;
    bool mostrarErrores_ = true;
    int isqlRuns_ = 0;
};

}  // namespace v5::exchange
