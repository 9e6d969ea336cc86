#pragma once
// Creating an agent's exchange databases: the Firebird file with the server's own isql,
// then both engines' schemas. Each database is built under a temporary name beside its
// final one and given that name only once its whole schema is there, so an interrupted
// or failed creation never leaves a half-made database where the loaders and the tablets
// look; the next run removes what it left and builds again. A database already under its
// final name is checked, never replaced: it may hold a tablet's data.
//
// The administrator's password reaches isql through its environment, and the isql script
// lives in a private folder of the run: no file ever holds the password.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/Agentes.h"
#include "session/DatosSesion.h"

namespace v5::exchange {

// The agent's file names beside its Firebird file (every occurrence, ignoring case).
std::string rutaSQLiteDe(const std::string& rutaFirebird);
// Where earlier versions wrote the isql script, password included: removed when found.
std::string rutaScriptDe(const std::string& rutaFirebird);
// The name a database is built under, beside its final name.
std::string rutaEnConstruccion(const std::string& rutaFinal);

// The security database of the local Firebird installation; empty when none is found.
std::filesystem::path BuscarSeguridadFirebird();
// Firebird's isql on this machine (isql-fb or isql, on the usual paths and PATH).
std::optional<std::filesystem::path> buscarIsql();

enum class EstadoBD {
    Creada,      // built whole in this run
    YaExiste,    // already there, whole (given the indexes it lacked)
    Incompleta,  // already there, lacking part of the schema (or unreadable); untouched but for
                 // the indexes later versions added
    Fallida,     // could not be built; nothing is left under its name
};

// "creada", "ya existe", "incompleta", "no creada".
std::string_view textoEstado(EstadoBD estado);

struct InformeBD {
    std::string ruta;  // the final path
    EstadoBD estado = EstadoBD::Fallida;
    std::vector<std::string> detalle;  // what an incomplete one lacks, or why building failed
};

struct InformeAgente {
    std::string Codigo;
    InformeBD firebird;
    InformeBD sqlite;
    // Both databases whole: created now or already there.
    bool correcto() const;
};

struct InformeCreacion {
    std::vector<InformeAgente> agentes;  // in the list's order
    int fallidos() const;                // agents not correcto()
};

class CreadorBDs {
public:
    // `ficheroErrores`: where the list of what could not be made is written.
    CreadorBDs(session::TDatosSesion& datos, std::filesystem::path ficheroErrores)
        : datos_(datos), ficheroErrores_(std::move(ficheroErrores)) {}

    // Where isql is; by default found on this machine. An empty path means none.
    void setIsql(std::optional<std::filesystem::path> isql) {
        isql_ = std::move(isql);
        isqlSet_ = true;
    }
    // Whether the error list is opened in the system viewer (off in tests and scripts).
    void setMostrarErrores(bool on) { mostrarErrores_ = on; }
    // Told before each agent's databases are handled: its code, its place (from 0) and how
    // many agents there are, for a progress display.
    void setAlEmpezarAgente(std::function<void(const std::string& codigo, int i, int n)> f) {
        alEmpezarAgente_ = std::move(f);
    }

    // Every agent of the list, or only the one of that code (ignoring case), as closing the
    // tablet configuration does: each database missing is built, each one there is checked.
    // One agent's failure never stops the others. When any agent is not correct, the error
    // list is written to the errors file (and shown).
    InformeCreacion CrearBDsAgentes(const session::RxAgentes& agentes, const std::string& codigo = "");

    // One agent's two databases, from its Firebird path. Never throws.
    InformeAgente CrearBDsAgente(const std::string& rutaFirebird);

    int ejecucionesIsql() const { return isqlRuns_; }

private:
    session::TDatosSesion& datos_;
    std::filesystem::path ficheroErrores_;
    std::optional<std::filesystem::path> isql_;
    bool isqlSet_ = false;
    bool mostrarErrores_ = true;
    std::function<void(const std::string&, int, int)> alEmpezarAgente_;
    int isqlRuns_ = 0;
};

}  // namespace v5::exchange
