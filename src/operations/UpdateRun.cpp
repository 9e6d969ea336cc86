/*
 * Runs a manual update, one step per agent and engine: runUpdate walks request.agents in order
 * and, for each agent, the Firebird step before the SQLite step, calling runStep for each pair.
 * runStep resets the update counters, takes the agent's hold from server.locks, makes the backup
 * copy when the run is full, loads the data, and writes the notice row for a full Firebird load.
 * Every step is kept in the UpdateRunResult, and the finish lambda stamps the outcome, the elapsed
 * time and the info text. A file-level flag refuses a second run while one is under way.
 */
#include "operations/UpdateRun.h"

#include <cstdio>
#include <ctime>

#include "operations/BackupCopy.h"

namespace v5::operations {

namespace {

// Common start of each panel's cancel text; updatePanel appends the table name to it.
constexpr const char* kCancelado =
    "                      ¡¡  P R O C E S O   C A N C E L A D O  !!\r\n\r\n\r\nNo ha podido realizarse el proceso de "
    "Actualización: ";

// The tablet learns from this row that everything of the class was loaded again. The day
// is bound; the row of an earlier full update of the same class and day is reused.
constexpr const char* kNotice =
    "UPDATE OR INSERT INTO PETICIONES (FECHA_PETICION, TIPO_PETICION, CLASE_PETICION, CODIGO, TODOS_SN, DIA_RUTA, "
    "ACTUALIZADO_SN, RECIBIDO_SN) VALUES ('NOW', 'E', ?, '', 1, ?, 1, 0) "
    "MATCHING (TIPO_PETICION, CLASE_PETICION, TODOS_SN, DIA_RUTA, ACTUALIZADO_SN, RECIBIDO_SN)";

// One run at a time: a screen's pump() lets window messages run, which could start another.
bool running = false;

// Clears the flag on every way out of runUpdate once it is built, thrown exceptions included.
struct RunningGuard {
    RunningGuard() { running = true; }
    ~RunningGuard() { running = false; }
};

// Question asked through AvisoError after each database that loaded without error. A false answer
// cancels the run.
std::string questionText(db::Engine engine, const std::string& code) {
    return std::string("Terminada la Actualización en la B.D. ") +
           (engine == db::Engine::Firebird ? "FIREBIRD" : "SQLite") + ".\r\n\r\nTableta: " + code +
           "\r\n\r\n¿ Continuar con la Actualización ?";
}

// The notice row of a full update in the agent's Firebird database; "" when written.
std::string writeNotice(Server& server, const std::string& path, const UpdatePanelTexts& texts, int day) {
    auto& d = server.datos;
    server.ctx.exchange.discard();
    // The open tablet connection is reused only when it is Firebird on this same path. An
    // exception from opening is not caught here; it reaches runStep, which records it as a load
    // error rather than a notice error.
    if (!d.tabletConectada() || d.tabletEngine() != db::Engine::Firebird || d.rutaTablet() != path)
        d.AbrirBD_Tablet_FB(d.sesion.UsuarioSesion, d.sesion.ClaveSesion, path);
    db::Transaction* tx = nullptr;
    try {
        // tx is set before execute, so the rollback below is tried only when a transaction was
        // obtained.
        tx = &d.IBTransaction2();
        // Binds CLASE_PETICION and DIA_RUTA. For example, the clients panel with day 8 binds
        // ('CL', 8).
        tx->execute(kNotice, {std::string(texts.noticeClass), day});
        tx->commit();
        return "";
    } catch (const std::exception& e) {
        // A failing rollback is swallowed, so that the returned text is the error that stopped the
        // write.
        try {
            if (tx && tx->active()) tx->rollback();
        } catch (const std::exception&) {}
        return e.what();
    }
}

// One database of one agent: the backup of a full update, the load, the notice row.
UpdateStep runStep(Server& server, const UpdateRunRequest& request, const UpdatePanelTexts& texts,
                   const session::Agente& agent, db::Engine engine) {
    const LoadArea& area = loadArea(texts.area);
    auto& progress = server.ports.progress;
    // The load report is filled in before the hold is taken, so an early return still carries the
    // code, name and path.
    UpdateStep step{.agent = agent.Codigo, .engine = engine};
    const std::string path = engine == db::Engine::Sqlite ? agent.RutaBD_SQLite : agent.RutaBD;
    step.load = AgentReport{.code = agent.Codigo, .name = agent.Nombre, .path = path, .tables = {}, .error = {}};

    // Each data set that has a counter is set to zero before the load. The clients' counters are
    // reset only when the area defines counters.
    for (const auto& d : area.catalogue())
        if (!d.counter.empty()) server.ports.counters.setRegAct(d.counter, 0);
    if (area.counters) server.modules.clients(engine).contadores = {};
    // Called before the hold, so the screen shows the path even while the step waits for another
    // process.
    if (request.onStep) request.onStep(agent.Codigo, engine, path);
    progress.setBarVisible(true);
    progress.setLabel(texts.loadingText);
    // pump lets window messages run, and a window message could start another run; this is why the
    // running flag exists.
    progress.pump();

    // The backup, the load and the notice row under one hold of the agent: the service of
    // another process answering this agent is waited for (the label says whom for).
    AgentLocks::Hold hold;
    // If the hold cannot be taken, the step ends with a load error, and neither the backup nor the
    // load is attempted.
    try {
        hold = server.locks.hold(agent.Codigo);
    } catch (const std::exception& e) {
        step.load.error = e.what();
        return step;
    }
    // Puts the loading text back after any waiting message shown while the hold was taken.
    progress.setLabel(texts.loadingText);

    // The server state takes this run's full flag. For the clients panel, runUpdate clears it
    // again after a completed run.
    server.estado.ActualizarTodoSN = request.full;
    if (request.full) {
        try {
            // A failed backup is logged and recorded in the step, but it does not stop the load.
            step.backup = CrearCopiaSeguridad(server, engine, path);
        } catch (const std::exception& e) {
            step.backupError = e.what();
            server.ports.log.add(ports::nowText() + "   No se ha podido crear la Copia de Seguridad de " + path + ": ",
                                 step.backupError);
        }
    }
    // The loader's report replaces the prefilled one, including its error text.
    step.load = loadAgent(server,
                          LoadRequest{.area = texts.area,
                                      .engine = engine,
                                      .agent = agent.Codigo,
                                      .skip = request.skip,
                                      .full = request.full,
                                      .mark = request.mark,
                                      .wholeRead = request.wholeRead,
                                      .day = request.day},
                          agent);
    // A notice row is written only for a full Firebird step whose load succeeded; SQLite steps
    // never get one.
    if (request.full && engine == db::Engine::Firebird && step.load.error.empty()) {
        try {
            step.noticeError = writeNotice(server, path, texts, request.day);
        } catch (const std::exception& e) {
            // Not reaching the database is an error of the step, as a failed load is.
            step.load.error = e.what();
            return step;
        }
        // A notice error is logged but does not fail the step: runUpdate looks only at load.error.
        step.noticeWritten = step.noticeError.empty();
        if (!step.noticeWritten)
            server.ports.log.add(
                ports::nowText() + "   No se ha podido dejar el aviso de actualización total en " + path + ": ",
                step.noticeError);
    }
    return step;
}

}  // namespace

// The texts are static, so the c_str pointers in the rows stay valid for the whole program. A
// panel value not in the table gets the masters row.
const UpdatePanelTexts& updatePanel(UpdatePanel panel) {
    static const std::string masters = std::string(kCancelado) + "Tablas MAESTRAS.";
    static const std::string articles = std::string(kCancelado) + "Tabla ARTICULOS.";
    static const std::string clients = std::string(kCancelado) + "Tabla CLIENTES.";
    static const UpdatePanelTexts rows[] = {
        {.panel = UpdatePanel::Masters,
         .area = "masters",
         .loadingText = "CARGANDO MAESTROS ...",
         .noticeClass = "MA",
         .cancelText = masters.c_str(),
         .completionText = "ACTUALIZACIÓN MAESTROS  --->  ¡¡  P R O C E S O   T E R M I N A D O  !!",
         .goesOnAfterError = true},
        {.panel = UpdatePanel::Articles,
         .area = "articles",
         .loadingText = "CARGANDO ARTICULOS ...",
         .noticeClass = "AR",
         .cancelText = articles.c_str(),
         .completionText = "ACTUALIZACIÓN ARTÍCULOS  --->  ¡¡  P R O C E S O   T E R M I N A D O  !!",
         .goesOnAfterError = false},
        {.panel = UpdatePanel::Clients,
         .area = "clients",
         .loadingText = "CARGANDO CLIENTES ...",
         .noticeClass = "CL",
         .cancelText = clients.c_str(),
         .completionText = "ACTUALIZACIÓN CLIENTES  --->  ¡¡  P R O C E S O   T E R M I N A D O  !!",
         .goesOnAfterError = false},
    };
    for (const auto& r : rows)
        if (r.panel == panel) return r;
    return rows[0];
}

// Negative durations count as zero. For example, 3725 s gives 3725/3600 = 1, 3725/60 % 60 = 2 and
// 3725 % 60 = 5, so "01horas 02min. 05seg.". Hours are not wrapped, so a long run can show three
// digits.
std::string elapsedText(std::chrono::seconds elapsed) {
    const long long s = elapsed.count() < 0 ? 0 : elapsed.count();
    char text[64];
    std::snprintf(text, sizeof text, "Terminado en: %02lldhoras %02lldmin. %02lldseg.", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// The stamp uses local time to the second, so copies of one path made in different seconds get
// different names.
std::string backupName(const std::string& path, std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d.%m.%Y_%H.%M.%S", &local);
    return path + "." + stamp;
}

UpdateRunResult runUpdate(Server& server, const UpdateRunRequest& request) {
    const UpdatePanelTexts& texts = updatePanel(request.panel);
    auto& progress = server.ports.progress;
    UpdateRunResult result;
    const auto start = std::chrono::steady_clock::now();
    // Elapsed time is measured on the steady clock from the start of the run. Only Completed
    // appends elapsedText. The bar is hidden, the info text is left on the label, and a copy of
    // the result with the steps so far is returned.
    auto finish = [&](UpdateRunResult::Outcome outcome, std::string info) {
        result.elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        result.outcome = outcome;
        result.infoText = std::move(info);
        // The completion text ends with the time the run took.
        if (outcome == UpdateRunResult::Outcome::Completed) result.infoText += elapsedText(result.elapsed);
        progress.setBarVisible(false);
        progress.setLabel(result.infoText);
        return result;
    };
    // The check comes before the guard is built, so a refused call leaves the running run's flag
    // untouched.
    if (running) {
        // Refused without a word on the ports: they show the run under way.
        UpdateRunResult refused;
        refused.outcome = UpdateRunResult::Outcome::Failed;
        refused.infoText = "Ya hay una actualización en marcha: espere a que termine.";
        return refused;
    }
    const LoadArea& area = loadArea(texts.area);
    // An unknown skip name fails the run before any step runs and before the flag is set.
    for (const auto& s : request.skip)
        if (!loaders::findDataSet(area.catalogue(), s))
            return finish(UpdateRunResult::Outcome::Failed, "No hay datos '" + s + "' que cargar.");
    RunningGuard guard;

    progress.setBarVisible(true);
    std::vector<db::Engine> engines;
    if (request.firebird) engines.push_back(db::Engine::Firebird);
    if (request.sqlite) engines.push_back(db::Engine::Sqlite);
    bool failed = false;
    std::string failure;  // the info label after the last failed step

    for (const auto& code : request.agents) {
        // A code with no configured agent gives a failed step per engine without opening any
        // database.
        const session::Agente* agent = server.agentes.agentes.find(code);
        for (db::Engine engine : engines) {
            UpdateStep step;
            if (agent) {
                step = runStep(server, request, texts, *agent, engine);
            } else {
                step.agent = code;
                step.engine = engine;
                step.load.code = code;
                step.load.error = "el agente " + code + " no está configurado";
            }
            // Overwritten after every step, so the result keeps the counters of the last step.
            if (area.counters) result.counters = area.counters(server, engine);
            result.steps.push_back(step);
            progress.setLabel("");
            progress.setBarVisible(false);
            // The error is logged and the label shows the cancel text, plus the error on a new
            // line for Firebird. Masters goes on to the next step without asking the question; the
            // other panels end the run here.
            if (!step.load.error.empty()) {
                server.ports.log.add(code + ": " + step.load.path, step.load.error);
                failed = true;
                failure = texts.cancelText;
                if (engine == db::Engine::Firebird) failure += "\r\n" + step.load.error;
                progress.setLabel(failure);
                if (!texts.goesOnAfterError) return finish(UpdateRunResult::Outcome::Failed, failure);
                continue;
            }
            // When ask is set, a false answer ends the run as Cancelled, with the steps so far
            // kept in the result.
            if (request.ask && !server.ports.dialogs.AvisoError("Aviso", questionText(engine, code)))
                return finish(UpdateRunResult::Outcome::Cancelled, texts.cancelText);
        }
    }
    // Reached only by masters runs that had a failure; they end Failed with the last failure's
    // text.
    if (failed) return finish(UpdateRunResult::Outcome::Failed, failure);
    // The clients panel's "Actualizar Todo" is unticked after a run.
    if (request.panel == UpdatePanel::Clients) server.estado.ActualizarTodoSN = false;
    return finish(UpdateRunResult::Outcome::Completed, texts.completionText);
}

}  // namespace v5::operations
