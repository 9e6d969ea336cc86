// serve, reload and status: the request service without a desktop, one periodic reload
// now, and what every agent's tablet is waiting for.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <thread>

#include "cli/Command.h"
#include "operations/ImportOperation.h"
#include "operations/Locks.h"
#include "platform/FileLock.h"
#include "platform/ServiceNotify.h"
#include "requests/IgesService.h"
#include "requests/Scheduler.h"

namespace v5::cli {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

// SIGTERM and SIGINT only raise the flag: the request being answered finishes first.
void catchStopSignals() {
    stopRequested = 0;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

operations::Server& startService(Cli& cli) {
    // A long-running service starts its own log, as the desktop program does.
    cli.shell(operations::ActivityLogFile::Start::Fresh);
    return cli.signedIn();
}

void runServe(Cli& cli, bool once, int workers) {
    // One service per program folder: a second one says who runs it and stays off, before
    // it starts the log afresh under the running one.
    cli.applyHome();
    platform::FileLock serviceLock(operations::serviceLockPath(cli.paths.programFolder));
    if (!serviceLock.tryLock(cli.what))
        throw Failure("el servicio de peticiones de " + cli.paths.programFolder.string() +
                      " ya está en marcha: " + serviceLock.holder());
    operations::Server& server = startService(cli);
    // The service never waits for an agent: a busy one waits for its next poll.
    server.locks.patience = std::chrono::milliseconds(0);
    // A crash between the two phases of an import left transactions in limbo: end them first.
    auto limbo = operations::recoverLimbo(server);
    if (limbo.left() > 0) cli.err << "vendalta5-cli serve: " << limbo.left() << " transacción(es) en limbo\n";
    requests::RequestService service(server);
    // --workers, else the settings' number; every worker finishes its step on a stop.
    service.setWorkers(workers > 0 ? workers : server.agentes.general.TrabajadoresPeticiones);
    service.stopRequested = [] { return stopRequested != 0; };
    requests::Scheduler scheduler(service);
    requests::IgesService iges(server);
    scheduler.setAfterPoll([&iges](std::chrono::seconds interval) { iges.Procesar_iGes(interval); });
    catchStopSignals();
    scheduler.arm(std::time(nullptr));
    cli.out << "vendalta5-cli serve: " << server.agentes.agentes.size() << " agente(s), consulta cada "
            << scheduler.pollSeconds() << " s, " << service.workers() << " trabajador(es)" << std::endl;
    platform::notifyReady();
    while (!stopRequested) {
        const std::time_t now = std::time(nullptr);
        if (now >= scheduler.nextDue()) {
            auto ran = scheduler.tick(now);
            platform::notifyAlive();
            if (once && ran == requests::Scheduler::Ran::Poll) break;
            continue;
        }
        // Short sleeps: a stop signal is seen within a fraction of a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    platform::notifyStopping();
    server.datos.liberarBDs_Tablet();
    cli.out << "vendalta5-cli serve: parado" << std::endl;
}

void runReload(Cli& cli, int workers) {
    operations::Server& server = cli.signedIn();
    requests::RequestService service(server);
    service.setWorkers(workers > 0 ? workers : server.agentes.general.TrabajadoresPeticiones);
    // A stop lets every worker end its step; the steps not begun wait for the next reload.
    service.stopRequested = [] { return stopRequested != 0; };
    catchStopSignals();
    auto report = service.ActualizarTabletas();
    int failed = 0;
    for (const auto& a : report.agents) {
        cli.out << a.code << (a.errors.empty() ? "\tok" : "\terrores") << "\n";
        for (const auto& e : a.errors) cli.err << a.code << ": " << e << "\n";
        failed += a.errors.empty() ? 0 : 1;
    }
    if (failed > 0) throw Failure(std::to_string(failed) + " agente(s) con errores");
    if (stopRequested) cli.out << "vendalta5-cli reload: parado" << std::endl;
}

// The iGes cycle's figures, as the service left them.
void printIgesText(std::ostream& out, const requests::IgesStatus& st) {
    out << "iGes\n  último ciclo: " << (st.lastCycle.empty() ? "-" : st.lastCycle) << "\n";
    out << "  registros pendientes:";
    if (st.kinds.empty()) out << " -";
    for (const auto& k : st.kinds) out << " " << k.name << "=" << k.waiting << " (" << k.inError << " con error)";
    out << "\n  último error: " << (st.lastError.empty() ? "-" : st.lastError) << "\n";
    if (!st.syncing.empty()) out << "  sincronizando aún la " << st.syncing << "\n";
}

// One agent's figures as `status` shows them, and why its database could not be read now.
struct StatusRow {
    requests::AgentStatus status;
    std::string readError;  // "" when the pending figures were read
};

std::vector<StatusRow> readStatus(operations::Server& server) {
    auto kept = requests::StatusFile(server.paths.statusFile).read();
    std::vector<StatusRow> rows;
    for (const auto& a : server.agentes.agentes.rows()) {
        StatusRow row{.status = {.code = a.Codigo, .name = a.Nombre, .database = a.RutaBD}};
        auto& st = row.status;
        for (const auto& k : kept) {
            if (k.code != a.Codigo) continue;
            st.lastPoll = k.lastPoll;
            st.lastAnswered = k.lastAnswered;
            st.lastError = k.lastError;
            st.busy = k.busy;
            st.running = k.running;
            st.reads = k.reads;
        }
        // What is pending now, read from the tablet's database itself.
        try {
            const auto& s = server.datos.sesion;
            server.datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, a.RutaBD);
            for (const auto& p : server.datos.cdsPeticiones())
                if (p.IDPETICIONES > 0) ++st.pendingRequests[requests::requestClass(p.TIPO_PETICION, p.CLASE_PETICION)];
            auto tx = server.datos.BaseDatosK5Tablet().begin(db::TxOptions::readCommittedWait());
            requests::countPendingWork(*tx, st);
            tx->commit();
        } catch (const std::exception& e) {
            row.readError = e.what();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void printStatusText(std::ostream& out, const std::vector<StatusRow>& rows) {
    for (const auto& [st, readError] : rows) {
        out << st.code << "\t" << st.name << "\n  base de datos: " << st.database << "\n";
        out << "  última consulta: " << (st.lastPoll.empty() ? "-" : st.lastPoll) << "\n";
        out << "  peticiones pendientes:";
        if (st.pendingRequests.empty()) out << " ninguna";
        for (const auto& [cls, n] : st.pendingRequests) out << " " << cls << "=" << n;
        out << "\n  pedidos pendientes: " << st.pendingOrders << ", clientes nuevos pendientes: " << st.pendingClients
            << "\n";
        out << "  última respuesta: " << (st.lastAnswered.empty() ? "-" : st.lastAnswered) << "\n";
        out << "  último error: " << (st.lastError.empty() ? "-" : st.lastError) << "\n";
        if (!st.busy.empty()) out << "  ocupado en la última consulta por " << st.busy << "\n";
        if (!st.running.empty()) out << "  en curso: " << st.running << "\n";
        if (!st.reads.empty()) {
            out << "  lecturas del ERP:";
            for (const auto& [table, how] : st.reads) out << "\n    " << table << ": " << how;
            out << "\n";
        }
        if (!readError.empty()) out << "  no se puede leer ahora: " << readError << "\n";
    }
    if (rows.empty()) out << "(ningún agente configurado)\n";
}

// A JSON string: quotes, backslashes and control characters escaped; UTF-8 kept as it is.
std::string jsonString(const std::string& text) {
    std::string j = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            j += '\\';
            j += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            j += escaped;
        } else {
            j += static_cast<char>(c);
        }
    }
    return j + "\"";
}

// The same figures for monitoring scripts: one array, one object per agent; what no poll
// has told yet is null.
std::string orNull(const std::string& s) {
    return s.empty() ? std::string("null") : jsonString(s);
}

void printIgesJson(std::ostream& out, const std::optional<requests::IgesStatus>& st) {
    if (!st) {
        out << "null";
        return;
    }
    out << "{\"lastCycle\": " << orNull(st->lastCycle) << ", \"kinds\": {";
    const char* inner = "";
    for (const auto& k : st->kinds) {
        out << inner << jsonString(k.name) << ": {\"waiting\": " << k.waiting << ", \"inError\": " << k.inError << "}";
        inner = ", ";
    }
    out << "}, \"lastError\": " << orNull(st->lastError) << ", \"syncing\": " << orNull(st->syncing) << "}";
}

void printStatusJson(std::ostream& out, const std::vector<StatusRow>& rows,
                     const std::optional<requests::IgesStatus>& iges) {
    out << "{\"agents\": [";
    const char* separator = "\n";
    for (const auto& [st, readError] : rows) {
        out << separator << "  {\"code\": " << jsonString(st.code) << ", \"name\": " << jsonString(st.name)
            << ", \"database\": " << jsonString(st.database) << ", \"lastPoll\": " << orNull(st.lastPoll)
            << ", \"pendingRequests\": {";
        const char* inner = "";
        for (const auto& [cls, n] : st.pendingRequests) {
            out << inner << jsonString(cls) << ": " << n;
            inner = ", ";
        }
        out << "}, \"pendingOrders\": " << st.pendingOrders << ", \"pendingClients\": " << st.pendingClients
            << ", \"lastAnswered\": " << orNull(st.lastAnswered) << ", \"lastError\": " << orNull(st.lastError)
            << ", \"busy\": " << orNull(st.busy) << ", \"running\": " << orNull(st.running) << ", \"reads\": {";
        const char* between = "";
        for (const auto& [table, how] : st.reads) {
            out << between << jsonString(table) << ": " << jsonString(how);
            between = ", ";
        }
        out << "}, \"readError\": " << orNull(readError) << "}";
        separator = ",\n";
    }
    out << (rows.empty() ? "]" : "\n]") << ",\n\"iges\": ";
    printIgesJson(out, iges);
    out << "}\n";
}

void runStatus(Cli& cli, bool json) {
    operations::Server& server = cli.signedIn();
    const auto rows = readStatus(server);
    const auto iges = requests::IgesStatusFile(server.paths.igesStatusFile).read();
    if (json) {
        printStatusJson(cli.out, rows, iges);
        return;
    }
    printStatusText(cli.out, rows);
    if (iges) printIgesText(cli.out, *iges);
}

}  // namespace

void addServiceCommands(CLI::App& app, Cli& cli) {
    auto once = std::make_shared<bool>(false);
    auto workers = std::make_shared<int>(0);
    auto* serve = app.add_subcommand("serve", "answer the tablets' requests and reload every agent at the alarm");
    serve->add_flag("--once", *once, "one poll, then exit")
        ->disable_flag_override()
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    serve
        ->add_option("--workers", *workers,
                     "agents worked on at once (default: the settings' TRABAJADORESPETICIONES, 1)")
        ->check(CLI::Range(1, 64))
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    serve->callback([&cli, once, workers] { runServe(cli, *once, *workers); });

    auto* reload = app.add_subcommand("reload", "reload every agent now (masters, articles, clients)");
    reload->add_option("--workers", *workers, "agents reloaded at once")
        ->check(CLI::Range(1, 64))
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    reload->callback([&cli, workers] { runReload(cli, *workers); });
    auto json = std::make_shared<bool>(false);
    auto* status = app.add_subcommand("status", "what each agent's tablet is waiting for");
    status->add_flag("--json", *json, "the same figures as JSON, for monitoring scripts");
    status->callback([&cli, json] { runStatus(cli, *json); });
}

}  // namespace v5::cli
