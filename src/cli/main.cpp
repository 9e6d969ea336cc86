// vendalta5-cli: the server's core from the command line, for scripts and machines
// without a desktop. Exit status: 0 success, 1 the operation failed, 2 wrong usage.

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "cli/ConsolePorts.h"
#include "db/Value.h"
#include "exchange/CrearBDs.h"
#include "loaders/masters/DatosMaestros.h"
#include "operations/ActivityLogFile.h"
#include "platform/ProgramFolder.h"
#include "platform/SecretProtection.h"
#include "session/Agentes.h"
#include "session/ConfiguracionAgente.h"
#include "session/DatosSesion.h"
#include "session/Settings.h"
#include "session/SignIn.h"
#include "session/TextCase.h"

using namespace v5;

namespace {

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What every command shares: the program folder, the log, the ports, the session.
struct Program {
    operations::ActivityLogFile log{operations::ActivityLogFile::defaultPath()};
    cli::ConsolePorts console{log, std::cerr, cli::ConsoleProgress::stderrIsTerminal()};
    session::Settings settings{session::Settings::defaultPath(), platform::SecretProtection::forCurrentUser()};
    session::TDatosSesion datos{log, console.dialogs};
    session::ConnectionSettings conexion;

    Program() {
        console.dialogs.setBeforeOutput([this] { console.progress.clearLine(); });
    }

    std::string prefijo() const {
        return session::buildPrefijoConfiguracion(conexion.UltimaBaseDatos, conexion.UltimaEmpresa);
    }

    // Signs in with the given choices; nothing is written on failure.
    void signIn(session::ConnectionSettings c) {
        session::SignIn signIn(datos, console.dialogs);
        std::string maquina = c.UltimoServidor;
        auto bases = signIn.entrarListaBasesDatos(c, maquina);
        if (!bases) throw Failure("no se ha podido abrir el Administrador de Kelmora5 SQL en " + maquina);
        signIn.salirListaBasesDatos(c, c.UltimaBaseDatos);
        conexion = c;
    }

    // The agent list of the remembered database and company; with a code, that agent must be in it.
    session::ListaAgentes cargarAgentes(const std::string& codigo = "") {
        session::ListaAgentes lista;
        session::PeriodoConsumo periodo{db::Timestamp::now(), db::Timestamp::now()};
        session::CargarAgentes(settings, prefijo(), lista, periodo, db::Timestamp::now());
        if (!codigo.empty() && !lista.agentes.find(codigo))
            throw Failure("el agente " + codigo + " no está configurado");
        return lista;
    }

    // Every command but signin starts from the stored choices and remembered password.
    void signInFromStored() {
        auto c = settings.readConnection();
        if (c.UltimaBaseDatos.empty())
            throw Failure("no hay conexión guardada: ejecute primero 'vendalta5-cli signin'");
        if (c.RecordarClave != 1 || c.UltimaClave.empty())
            throw Failure("no hay clave recordada: ejecute 'vendalta5-cli signin --remember'");
        signIn(c);
    }
};

std::string readPasswordFile(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw Failure("no se puede leer el fichero de clave " + file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) throw Failure("el fichero de clave " + file + " está vacío");
    return line;
}

int runSignIn(const std::string& server, const std::string& drive, const std::string& passwordFile,
              const std::string& database, int company, bool remember) {
    Program p;
    auto c = p.settings.readConnection();
    c.UltimoServidor = server;
    c.UltimaUnidad = drive;
    c.UltimoUsuario = "SYSDBA";
    c.UltimaClave = readPasswordFile(passwordFile);
    c.UltimaBaseDatos = database;
    if (company > 0) c.UltimaEmpresa = company;
    c.RecordarClave = remember ? 1 : 0;
    p.signIn(c);
    p.settings.writeConnection(p.conexion);
    std::cout << "Conectado a \"" << p.conexion.UltimaBaseDatos << "\" (" << p.datos.sesion.rutaServidor()
              << "), empresa " << p.conexion.UltimaEmpresa << "\n";
    return 0;
}

int runAgents() {
    Program p;
    p.signInFromStored();
    session::ListaAgentes lista = p.cargarAgentes();
    for (const auto& a : lista.agentes.rows()) {
        std::cout << a.Codigo << "\t" << a.Nombre << "\n  " << a.RutaBD << "\n  " << a.RutaBD_SQLite << "\n";
        for (int k = 1; k <= session::routeSlotCount; ++k) {
            if (!a.slotUsado(k)) continue;
            const auto& s = a.rutas[static_cast<std::size_t>(k - 1)];
            std::cout << "  ruta " << k << ": preventa " << s.IdRutaPreventa << " " << s.CodigoRutaPreventa << " "
                      << s.NombreRutaPreventa << ", reparto " << s.IdRutaReparto << " " << s.CodigoRutaReparto << " "
                      << s.NombreRutaReparto << ", "
                      << (s.TipoCargaClientes == 1 ? "Preventa = Reparto" : "Preventa + Reparto") << "\n";
        }
    }
    if (lista.agentes.empty()) std::cout << "(ningún agente configurado)\n";
    return 0;
}

// As closing the tablet configuration screen does: every agent (or the one given) whose
// Firebird file is missing gets its databases.
int runCreateExchange(const std::string& agent) {
    Program p;
    p.signInFromStored();
    session::ListaAgentes lista = p.cargarAgentes(agent);
    exchange::CreadorBDs creador(p.datos, p.console.dialogs);
    creador.setMostrarErrores(false);
    int fallos = 0;
    for (const auto& a : lista.agentes.rows()) {
        if (!agent.empty() && !session::equalsIgnoreCase(a.Codigo, agent)) continue;
        if (std::filesystem::exists(a.RutaBD)) {
            std::cout << a.Codigo << ": ya existe " << a.RutaBD << "\n";
            continue;
        }
        auto r = creador.CrearBDsAgente(a.RutaBD);
        if (r.firebirdCreada) std::cout << a.Codigo << ": creada " << a.RutaBD << "\n";
        if (r.sqliteCreada) std::cout << a.Codigo << ": creada " << exchange::rutaSQLiteDe(a.RutaBD) << "\n";
        for (const auto& e : r.errores) std::cerr << a.Codigo << ": " << e << "\n";
        if (!r.errores.empty() || !r.firebirdCreada) ++fallos;
    }
    if (fallos > 0)
        throw Failure(std::to_string(fallos) + " agente(s) con errores; lista en " +
                      (platform::programFolder() / exchange::kFicheroErroresCreacion).string());
    return 0;
}

// The tablet configuration's job for one agent, for scripts: the agent and its route
// slots are read from the ERP and written to the settings file.
int runConfigureAgent(const std::string& code, const std::string& dataFolder,
                      const std::vector<std::string>& slotTexts) {
    Program p;
    p.signInFromStored();
    auto [general, agentes] = p.settings.readGeneralAndAgents(p.prefijo());
    if (!dataFolder.empty()) general.Ruta_DB = std::filesystem::absolute(dataFolder).string();
    if (general.Ruta_DB.empty()) throw Failure("no hay carpeta de datos: indique --data-folder");
    std::vector<session::SlotPedido> slots;
    for (const auto& t : slotTexts) {
        session::SlotPedido s;
        std::vector<long long> n;
        std::istringstream in(t);
        std::string part;
        bool ok = true;
        while (std::getline(in, part, ':')) {
            try {
                std::size_t used = 0;
                n.push_back(std::stoll(part, &used));
                ok = ok && used == part.size();
            } catch (const std::exception&) {
                ok = false;
            }
        }
        if (!ok || n.size() < 3 || n.size() > 4 || (n.size() == 4 && (n[3] < 0 || n[3] > 1)))
            throw Failure("ruta mal escrita '" + t + "': use K:PREVENTA:REPARTO[:TIPO], p. ej. 1:4:16:0");
        s.k = static_cast<int>(n[0]);
        s.idRutaPreventa = n[1];
        s.idRutaReparto = n[2];
        s.tipoCargaClientes = n.size() == 4 ? static_cast<int>(n[3]) : 0;
        slots.push_back(s);
    }
    auto tx = p.datos.SQLConnectionServidor().begin(db::TxOptions::readCommittedWait());
    auto agente = session::agenteDesdeERP(*tx, p.datos.sesion.IdEmpresaSesion, code, general.Ruta_DB, slots);
    tx->commit();
    session::ponerAgente(agentes, agente);
    general.Num_Agentes = static_cast<int>(agentes.size());
    p.settings.writeGeneral(p.prefijo(), general);
    p.settings.writeAgents(p.prefijo(), agentes);
    session::RxAgentesAfterPost(agente);
    std::cout << agente.Codigo << "\t" << agente.Nombre << "\t" << agente.RutaBD << "\n";
    return 0;
}

// The tables of the master data load, with the update screen's counter of each.
const std::vector<std::pair<std::string, std::string>> kTablasMaestros = {
    {"EMPRESAS", "Empresas"},   {"AGENTESVENTA", "Agentes"}, {"RUTAS", "RutasAgentes"},
    {"ALMACENES", "Almacenes"}, {"TARIFAS", "Tarifas"},      {"SERIESDOCUMENTOS", "SeriesDocumentos"},
};

// Stands in for the update screen's "Reg. Act." labels.
class RegistrosActualizados : public ports::UpdateCounters {
public:
    std::map<std::string, long long> counts;
    void setRegAct(const std::string& name, long long count) override { counts[name] = count; }
};

// Passes every line on and counts them, to tell the operator where errors went.
class LogCounter : public ports::ActivityLog {
public:
    explicit LogCounter(ports::ActivityLog& inner) : inner_(inner) {}
    int lines = 0;
    void add(const std::string& title, const std::string& description) override {
        ++lines;
        inner_.add(title, description);
    }

private:
    ports::ActivityLog& inner_;
};

// The update screen's masters panel, for scripts: every configured agent (or the one
// given) on one engine; per-row errors go to the activity log.
int runLoadMasters(const std::string& agent, const std::string& engine, bool full,
                   const std::vector<std::string>& skip) {
    Program p;
    p.signInFromStored();
    session::ListaAgentes lista = p.cargarAgentes(agent);
    auto cargar = [&](const std::string& tabla) {
        for (const auto& s : skip)
            if (session::equalsIgnoreCase(s, tabla)) return false;
        return true;
    };

    LogCounter log(p.log);
    RegistrosActualizados pantalla;
    p.console.counters.attach(&pantalla);
    loaders::LoaderState estado;
    estado.ActualizarTodoSN = full;
    loaders::LoaderContext ctx(
        p.datos, {log, p.console.progress, p.console.dialogs, p.console.listening, p.console.counters}, estado);
    ctx.conexion = p.conexion;
    const bool sqlite = engine == "sqlite";
    loaders::TDatosVentas ventas(ctx);
    loaders::TDatosVentasSQLite ventasSQLite(ctx);
    loaders::TDatosMaestros maestros(ctx, ventas);
    loaders::TDatosMaestrosSQLite maestrosSQLite(ctx, ventasSQLite);
    loaders::MasterDataLoader& cargador = sqlite ? static_cast<loaders::MasterDataLoader&>(maestrosSQLite) : maestros;

    int fallos = 0;
    auto& progreso = p.console.progress;
    for (const auto& a : lista.agentes.rows()) {
        if (!agent.empty() && !session::equalsIgnoreCase(a.Codigo, agent)) continue;
        const std::string& ruta = sqlite ? a.RutaBD_SQLite : a.RutaBD;
        std::cout << a.Codigo << "\t" << a.Nombre << "\t" << ruta << "\n";
        // Opening a missing SQLite file would create an empty one.
        if (!std::filesystem::exists(ruta)) {
            std::cerr << a.Codigo << ": no existe " << ruta << " (ejecute create-exchange)\n";
            ++fallos;
            continue;
        }
        ctx.agente = &a;
        pantalla.counts.clear();
        const int antes = log.lines;
        progreso.setBarVisible(true);
        try {
            cargador.Cargar_Datos_Maestros(ruta, cargar("EMPRESAS"), cargar("AGENTESVENTA"), cargar("RUTAS"),
                                           cargar("ALMACENES"), cargar("TARIFAS"), cargar("SERIESDOCUMENTOS"),
                                           progreso);
        } catch (const std::exception& e) {
            progreso.setBarVisible(false);
            progreso.clearLine();
            std::cerr << a.Codigo << ": Actualizando MAESTROS: " << e.what() << "\n";
            ++fallos;
            continue;
        }
        progreso.setBarVisible(false);
        progreso.clearLine();
        std::cout << " ";
        for (const auto& [tabla, contador] : kTablasMaestros)
            if (auto it = pantalla.counts.find(contador); it != pantalla.counts.end())
                std::cout << " " << tabla << " " << it->second;
        std::cout << "\n";
        if (log.lines > antes) {
            std::cout << "  " << (log.lines - antes) << " error(es) en "
                      << operations::ActivityLogFile::defaultPath().string() << "\n";
            ++fallos;
        }
    }
    p.console.counters.detach();
    if (fallos > 0) throw Failure(std::to_string(fallos) + " agente(s) con errores");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Vendalta5 Server, command line"};
    app.set_version_flag("--version", std::string("vendalta5-cli ") + V5_VERSION);
    std::string home;
    app.add_option("--home", home, "program folder (settings file, activity log)");
    app.require_subcommand(0, 1);

    auto* signin = app.add_subcommand("signin", "sign in through the administration database and remember the choices");
    std::string server, drive, passwordFile, database;
    int company = 0;
    bool remember = false;
    signin->add_option("--server", server, "database server (\"localHost (Mi PC)\" for this PC)")->required();
    signin->add_option("--drive", drive, "drive letter of the administration database")->required();
    signin->add_option("--password-file", passwordFile, "file whose first line is the password")->required();
    signin->add_option("--database", database, "ERP database name, as the administration database lists it")
        ->required();
    signin->add_option("--company", company, "company id (default: the remembered one, or the first)");
    signin->add_flag("--remember", remember, "remember the password (stored protected)");

    app.add_subcommand("agents", "list the configured agents of the remembered database and company");

    auto* configure =
        app.add_subcommand("configure-agent", "add or change an agent (tablet) of the remembered company");
    std::string confCode, dataFolder;
    std::vector<std::string> slotTexts;
    configure->add_option("--code", confCode, "the agent's ERP code")->required();
    configure->add_option("--data-folder", dataFolder, "folder of the exchange databases (remembered)");
    configure->add_option("--slot", slotTexts, "route slot K:PRESALE_ROUTE_ID:DELIVERY_ROUTE_ID[:LOAD_TYPE]");

    auto* create =
        app.add_subcommand("create-exchange", "create the missing exchange databases of the configured agents");
    std::string agentCode;
    create->add_option("--agent", agentCode, "only this agent's code");

    auto* load = app.add_subcommand("load", "load ERP data into the agents' exchange databases");
    load->require_subcommand(1, 1);
    auto* masters =
        load->add_subcommand("masters", "companies, agents, routes, warehouses, tariffs and document series");
    std::string loadAgent, engine = "firebird";
    bool full = false;
    std::vector<std::string> skip;
    masters->add_option("--agent", loadAgent, "only this agent's code");
    masters->add_option("--engine", engine, "exchange database to load")
        ->check(CLI::IsMember({"firebird", "sqlite"}))
        ->capture_default_str();
    masters->add_flag("--full", full, "full update: empty the tables first and load everything");
    std::vector<std::string> tableNames;
    for (const auto& t : kTablasMaestros) tableNames.push_back(t.first);
    masters->add_option("--skip", skip, "tables not to load")->check(CLI::IsMember(tableNames, CLI::ignore_case));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return e.get_exit_code() == 0 ? 0 : 2;
    }
    if (app.get_subcommands().empty()) {
        std::cout << app.help();
        return 0;
    }
    try {
        if (!home.empty()) platform::setProgramFolder(home);
        const std::string cmd = app.get_subcommands().front()->get_name();
        if (cmd == "signin") return runSignIn(server, drive, passwordFile, database, company, remember);
        if (cmd == "agents") return runAgents();
        if (cmd == "create-exchange") return runCreateExchange(agentCode);
        if (cmd == "configure-agent") return runConfigureAgent(confCode, dataFolder, slotTexts);
        if (cmd == "load") return runLoadMasters(loadAgent, engine, full, skip);
    } catch (const std::exception& e) {
        std::cerr << "vendalta5-cli: " << e.what() << "\n";
        return 1;
    }
    return 2;
}
