// serve, reload and status: the request service without a desktop, one periodic reload
// now, and what every agent's tablet is waiting for.

#include <csignal>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <thread>

#include "cli/Command.h"
#include "operations/ImportOperation.h"
#include "operations/Locks.h"
#include "platform/FileLock.h"
#include "platform/ProgramFolder.h"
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
    platform::FileLock serviceLock(operations::serviceLockPath(platform::programFolder()));
    if (!serviceLock.tryLock(cli.what))
        throw Failure("el servicio de peticiones de " + platform::programFolder().string() +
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
    while (!stopRequested) {
        const std::time_t now = std::time(nullptr);
        if (now >= scheduler.nextDue()) {
            auto ran = scheduler.tick(now);
            if (once && ran == requests::Scheduler::Ran::Poll) break;
            continue;
        }
        // Short sleeps: a stop signal is seen within a fraction of a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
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
void printIges(Cli& cli, const requests::IgesStatus& st) {
    cli.out << "iGes\n  último ciclo: " << (st.lastCycle.empty() ? "-" : st.lastCycle) << "\n";
    cli.out << "  registros pendientes:";
    if (st.kinds.empty()) cli.out << " -";
    for (const auto& k : st.kinds) cli.out << " " << k.name << "=" << k.waiting << " (" << k.inError << " con error)";
    cli.out << "\n  último error: " << (st.lastError.empty() ? "-" : st.lastError) << "\n";
    if (!st.syncing.empty()) cli.out << "  sincronizando aún la " << st.syncing << "\n";
}

void runStatus(Cli& cli) {
    operations::Server& server = cli.signedIn();
    auto kept = requests::StatusFile(requests::StatusFile::defaultPath()).read();
    for (const auto& a : server.agentes.agentes.rows()) {
        requests::AgentStatus st{.code = a.Codigo, .name = a.Nombre, .database = a.RutaBD};
        for (const auto& k : kept) {
            if (k.code != a.Codigo) continue;
            st.lastPoll = k.lastPoll;
            st.lastAnswered = k.lastAnswered;
            st.lastError = k.lastError;
            st.busy = k.busy;
            st.running = k.running;
        }
        // What is pending now, read from the tablet's database itself.
        std::string readError;
        try {
            const auto& s = server.datos.sesion;
            server.datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, a.RutaBD);
            for (const auto& p : server.datos.cdsPeticiones())
                if (p.IDPETICIONES > 0) ++st.pendingRequests[requests::requestClass(p.TIPO_PETICION, p.CLASE_PETICION)];
            auto tx = server.datos.BaseDatosK5Tablet().begin(db::TxOptions::readCommittedWait());
            requests::countPendingWork(*tx, st);
            tx->commit();
        } catch (const std::exception& e) {
            readError = e.what();
        }
        cli.out << st.code << "\t" << st.name << "\n  base de datos: " << st.database << "\n";
        cli.out << "  última consulta: " << (st.lastPoll.empty() ? "-" : st.lastPoll) << "\n";
        cli.out << "  peticiones pendientes:";
        if (st.pendingRequests.empty()) cli.out << " ninguna";
        for (const auto& [cls, n] : st.pendingRequests) cli.out << " " << cls << "=" << n;
        cli.out << "\n  pedidos pendientes: " << st.pendingOrders
                << ", clientes nuevos pendientes: " << st.pendingClients << "\n";
        cli.out << "  última respuesta: " << (st.lastAnswered.empty() ? "-" : st.lastAnswered) << "\n";
        cli.out << "  último error: " << (st.lastError.empty() ? "-" : st.lastError) << "\n";
        if (!st.busy.empty()) cli.out << "  ocupado en la última consulta por " << st.busy << "\n";
        if (!st.running.empty()) cli.out << "  en curso: " << st.running << "\n";
        if (!readError.empty()) cli.out << "  no se puede leer ahora: " << readError << "\n";
    }
    if (server.agentes.agentes.empty()) cli.out << "(ningún agente configurado)\n";
    if (auto iges = requests::IgesStatusFile(requests::IgesStatusFile::defaultPath()).read()) printIges(cli, *iges);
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
    app.add_subcommand("status", "what each agent's tablet is waiting for")->callback([&cli] { runStatus(cli); });
}

}  // namespace v5::cli
