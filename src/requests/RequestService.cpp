#include "requests/RequestService.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "db/FirebirdErrors.h"
#include "operations/ImportOperation.h"
#include "operations/LoadOperation.h"
#include "ports/SilentPorts.h"
#include "session/TextCase.h"
#include "util/Text.h"

namespace v5::requests {

namespace {

using ports::nowText;
using util::trimmedTrailingSpaces;

// The log title of a failed answer, by class, as the operator knows them.
std::string failureTitle(const session::Peticion& p) {
    const std::string clase = trimmedTrailingSpaces(p.CLASE_PETICION);
    const bool send = trimmedTrailingSpaces(p.TIPO_PETICION) == "E";
    if (!send && clase == "PE") return "Error al Insertar Pedidos de Venta: ";
    if (!send && clase == "CL") return "Error al Insertar Clientes Nuevos: ";
    if (clase == "MA") return "Actualizando MAESTROS: ";
    if (clase == "AR") return "Actualizando Tabla Artículos: ";
    if (clase == "CL") return "ComprobarPeticiones CLIENTES ->";
    return "ComprobarPeticiones: ";
}

// The client loader takes 1 (Monday) to 7 (Sunday), 8 the whole week; a tablet that sends
// anything else asks for something nobody can tell.
std::string refuseDay(const session::Peticion& p) {
    if (p.DIA_RUTA >= 1 && p.DIA_RUTA <= 8) return "";
    if (p.DIA_RUTA == 0) return "sin DIA_RUTA (1 lunes a 7 domingo, 8 toda la semana)";
    return "DIA_RUTA " + std::to_string(p.DIA_RUTA) + " fuera de 1 a 8";
}

// A blank code would stand for the rows of no client.
std::string refuseBlankCode(const session::Peticion& p) {
    return trimmedTrailingSpaces(p.CODIGO).empty() ? "sin CODIGO de cliente" : "";
}

}  // namespace

const std::vector<RequestRoute>& requestRoutes() {
    static const std::vector<RequestRoute> routes = {
        {.send = true,
         .clase = "MA",
         .wholeClass = std::nullopt,
         .marking = Marking::Answered,
         .answer = [](RequestService& s, const session::Agente& a,
                      const session::Peticion&) { return s.loadForRequest("masters", a); }},
        {.send = true,
         .clase = "AR",
         .wholeClass = true,
         .marking = Marking::Answered,
         .answer = [](RequestService& s, const session::Agente& a,
                      const session::Peticion&) { return s.loadForRequest("articles", a); }},
        {.send = true,
         .clase = "CL",
         .wholeClass = true,
         .marking = Marking::Answered,
         .answer = [](RequestService& s, const session::Agente& a,
                      const session::Peticion& p) { return s.loadClients(a, p.DIA_RUTA); },
         .refuse = refuseDay},
        {.send = true,
         .clase = "AR",
         .wholeClass = false,
         .marking = Marking::Answered,
         .answer =
             [](RequestService& s, const session::Agente& a, const session::Peticion& p) {
                 auto& server = s.server();
                 return s.answering(a, [&] {
                     return server.modules.articulos.ActualizarArticulo(a.RutaBD, trimmedTrailingSpaces(p.CODIGO),
                                                                        server.ports.progress);
                 });
             },
         .quick = true},
        {.send = true,
         .clase = "CL",
         .wholeClass = false,
         .marking = Marking::Answered,
         .answer =
             [](RequestService& s, const session::Agente& a, const session::Peticion& p) {
                 auto& server = s.server();
                 // The request's DIA_RUTA carries the number of delivery notes wanted. A client
                 // the ERP no longer sends is answered by its removal from the tablet.
                 return s.answering(a, [&] {
                     auto r = server.modules.clientes.actualizar(trimmedTrailingSpaces(p.CODIGO), p.DIA_RUTA,
                                                                 server.ports.progress, server.periodo.FechaInicial,
                                                                 server.periodo.FechaFinal);
                     return r.ok || r.removed;
                 });
             },
         .refuse = refuseBlankCode,
         .quick = true},
        {.send = false,
         .clase = "PE",
         .wholeClass = std::nullopt,
         .marking = Marking::AnsweredAndReceived,
         .answer =
             [](RequestService& s, const session::Agente& a, const session::Peticion&) {
                 auto r = operations::importOrders(s.server(), a.Codigo);
                 std::string why;
                 bool withErrors = false;
                 for (const auto& g : r.agents) {
                     for (const auto& o : g.result.pending)
                         why += "pedido " + std::to_string(o.NUMERO) + ": " + o.reason + "; ";
                     withErrors = withErrors || (g.result.ErrorPedidosSN && !g.result.pending.empty());
                 }
                 if (s.noteImport(a, "Pedidos pendientes: ", why, r.inDoubt()) && withErrors) s.ordersLeftWithErrors();
                 return r.failures() == 0 && r.pending() == 0;
             },
         .quick = true},
        {.send = false,
         .clase = "CL",
         .wholeClass = std::nullopt,
         .marking = Marking::Answered,
         .answer =
             [](RequestService& s, const session::Agente& a, const session::Peticion&) {
                 auto r = operations::importClients(s.server(), a.Codigo);
                 std::string why;
                 for (const auto& g : r.agents)
                     for (const auto& c : g.result.pending) why += "cliente " + c.CODIGO + ": " + c.reason + "; ";
                 s.noteImport(a, "Clientes nuevos pendientes: ", why, r.inDoubt());
                 return r.failures() == 0 && r.pending() == 0;
             },
         .quick = true},
    };
    return routes;
}

bool PollReport::showLog() const {
    for (const auto& a : agents)
        for (const auto& r : a.requests)
            if (r.showLog) return true;
    return false;
}

const RequestRoute* findRoute(const session::Peticion& p) {
    const bool send = trimmedTrailingSpaces(p.TIPO_PETICION) == "E";
    const std::string clase = trimmedTrailingSpaces(p.CLASE_PETICION);
    for (const auto& r : requestRoutes()) {
        if (r.send != send || r.clase != clase) continue;
        if (r.wholeClass && *r.wholeClass != (p.TODOS_SN == 1)) continue;
        return &r;
    }
    return nullptr;
}

std::string unanswerable(const session::Peticion& p) {
    const RequestRoute* route = findRoute(p);
    if (!route)
        return "ninguna respuesta para el tipo '" + trimmedTrailingSpaces(p.TIPO_PETICION) + "' y la clase '" +
               trimmedTrailingSpaces(p.CLASE_PETICION) + "'";
    return route->refuse ? route->refuse(p) : "";
}

// What the workers of one service share, behind one lock: the figures and their file, and
// what was logged once.
struct RequestService::Shared {
    explicit Shared(std::filesystem::path file) : statusFile(std::move(file)) {}

    mutable std::mutex mutex;
    StatusFile statusFile;
    std::vector<AgentStatus> status;                 // one per agent of the list
    std::map<std::string, std::string> openFailure;  // agent code -> the failure last logged
    // (agent code, IDPETICIONES) -> why the request stays pending, as last logged.
    std::map<std::pair<std::string, long long>, std::string> noted;
    // Agents whose last poll failed or whose import's commit was cut short (and every agent
    // at the first poll): a transaction may be in limbo there, blocking the tablet's rows
    // until it is ended.
    std::set<std::string> limboCheck;
    bool startedUp = false;
    std::map<std::string, std::string> pendingLogged;  // agent and title -> reasons last logged
    // Quick requests answered between steps of the run under way: the run's own reading of
    // the agent's requests is older and must not answer them again.
    std::set<std::pair<std::string, long long>> answeredBetween;
    // One quick pass at a time: two would only skip each other's agents.
    std::mutex quickPass;
};

// A worker beyond the first: a session of its own (its own ERP and exchange attachments),
// made from the service's, reporting through the service's activity log.
struct RequestService::Worker {
    Worker(operations::Server& main, std::shared_ptr<Shared> shared)
        : server(ports::Ports{main.ports.log, silent, silent, silent, silent}, main.settings),
          service(server, std::move(shared)), madeFor(main.datos.sesion.RutaBDServidor) {}

    // The run's values: the signed-in choices, the agent list, the switches.
    void takeValues(const operations::Server& main, const RequestService& mainService) {
        server.datos.sesion = main.datos.sesion;
        server.conexion = main.conexion;
        server.ctx.conexion = main.ctx.conexion;
        server.agentes = main.agentes;
        server.periodo = main.periodo;
        server.estado = main.estado;
        server.locks.patience = main.locks.patience;
        server.locks.what = main.locks.what;
        service.stopRequested = mainService.stopRequested;
        service.answerBetweenSteps = mainService.answerBetweenSteps;
    }

    ports::SilentPorts silent;  // the session's own progress and boxes: nobody watches a worker
    operations::Server server;
    RequestService service;
    std::string madeFor;  // the ERP its attachments reach
};

RequestService::RequestService(operations::Server& server, std::filesystem::path statusFile)
    : server_(server),
      shared_(std::make_shared<Shared>(statusFile.empty() ? server.paths.statusFile : std::move(statusFile))) {}

RequestService::RequestService(operations::Server& server, std::shared_ptr<Shared> shared)
    : server_(server), shared_(std::move(shared)) {}

RequestService::~RequestService() = default;

void RequestService::setWorkers(int n) {
    workerCount_ = n < 1 ? 1 : n;
    if (static_cast<int>(workers_.size()) > workerCount_ - 1)
        workers_.resize(static_cast<std::size_t>(workerCount_ - 1));
}

std::vector<AgentStatus> RequestService::status() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->status;
}

AgentStatus RequestService::statusOf(const session::Agente& agent) const {
    std::lock_guard lock(shared_->mutex);
    for (const auto& s : shared_->status)
        if (s.code == agent.Codigo) return s;
    return {.code = agent.Codigo, .name = agent.Nombre, .database = agent.RutaBD};
}

void RequestService::store(const AgentStatus& status) {
    std::lock_guard lock(shared_->mutex);
    for (auto& s : shared_->status)
        if (s.code == status.code) {
            s = status;
            return;
        }
    shared_->status.push_back(status);
}

void RequestService::running(const session::Agente& agent, const std::string& what) {
    {
        std::lock_guard lock(shared_->mutex);
        for (auto& s : shared_->status)
            if (s.code == agent.Codigo) s.running = what;
    }
    saveStatus();
}

void RequestService::eachAgent(const std::function<void(RequestService&, const session::Agente&, std::size_t)>& job) {
    const auto& agents = server_.agentes.agentes.rows();
    const std::size_t extra =
        std::min<std::size_t>(static_cast<std::size_t>(workerCount_ - 1), agents.empty() ? 0 : agents.size() - 1);
    // A worker whose attachments reach another ERP (a company or database change) is made again.
    for (auto& w : workers_)
        if (w->madeFor != server_.datos.sesion.RutaBDServidor) w.reset();
    std::erase(workers_, nullptr);
    while (workers_.size() < extra) workers_.push_back(std::make_unique<Worker>(server_, shared_));
    std::atomic<std::size_t> next{0};
    auto work = [&](RequestService& w) {
        for (std::size_t i; !stopping() && (i = next++) < agents.size();) {
            try {
                job(w, agents[i], i);
            } catch (const std::exception& e) {
                w.server_.ports.log.add("Servicio de peticiones: ", agents[i].Codigo + ": " + e.what());
            }
        }
    };
    std::vector<std::thread> threads;
    std::atomic<std::size_t> finished{0};
    for (std::size_t k = 0; k < extra; ++k) {
        Worker& w = *workers_[k];
        w.takeValues(server_, *this);
        threads.emplace_back([&work, &w, &finished] {
            operations::ServiceDialogs::Unattended unattended(w.server.dialogos);
            work(w.service);
            ++finished;
        });
    }
    work(*this);
    // The window stays live while the other workers end their agents.
    while (finished < extra) {
        server_.ports.progress.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto& t : threads) t.join();
    // Once any worker answered for the tablets, every later load marks.
    for (std::size_t k = 0; k < extra; ++k)
        server_.estado.MarcarCambiosSN = server_.estado.MarcarCambiosSN || workers_[k]->server.estado.MarcarCambiosSN;
}

bool RequestService::loadForRequest(const std::string& area, const session::Agente& agent, int day, int slot,
                                    bool logReads) {
    if (!operations::findLoadArea(area)) return false;
    operations::LoadRequest request{
        .area = area, .engine = db::Engine::Firebird, .full = false, .mark = true, .day = day, .slot = slot};
    operations::AgentReport r = operations::loadAgent(server_, request, agent);
    if (!r.error.empty()) throw std::runtime_error(r.error);
    // Which path each data set took, for the status figures and the log.
    AgentStatus status = statusOf(agent);
    std::string line;
    for (const auto& t : r.tables) {
        const std::string how = loaders::readText(t.merge.read);
        if (how.empty()) continue;
        status.reads[t.table] = how;
        line += (line.empty() ? "" : "; ") + t.table + ": " + how;
    }
    if (!line.empty()) {
        store(status);
        if (logReads) server_.ports.log.add("Lectura del ERP: ", agent.Codigo + ": " + line);
    }
    return true;
}

bool RequestService::loadClients(const session::Agente& agent, int day) {
    for (int k = 1; k <= session::routeSlotCount; ++k) {
        if (!agent.slotUsado(k)) continue;
        if (stopping()) throw std::runtime_error("servicio detenido antes de la ruta " + std::to_string(k));
        running(agent, "E CL ruta " + std::to_string(k));
        loadForRequest("clients", agent, day, k);
        running(agent, "");
        betweenSteps();
    }
    return true;
}

bool RequestService::noteImport(const session::Agente& agent, const std::string& title, const std::string& reasons,
                                bool inDoubt) {
    bool news = false;
    {
        // Once per change of reason, not at every poll while an order waits for its client.
        std::lock_guard lock(shared_->mutex);
        std::string& logged = shared_->pendingLogged[agent.Codigo + "\t" + title];
        news = !reasons.empty() && reasons != logged;
        logged = reasons;
        if (inDoubt) shared_->limboCheck.insert(agent.Codigo);
    }
    if (news) server_.ports.log.add(title, agent.Codigo + ": " + reasons);
    return news;
}

bool RequestService::answering(const session::Agente& agent, const std::function<bool()>& refresh) {
    struct Restore {
        operations::Server& s;
        loaders::LoaderState before;
        ~Restore() {
            s.estado = before;
            s.ctx.agente = nullptr;
        }
    } restore{server_, server_.estado};
    server_.estado.ActualizarTodoSN = false;
    server_.estado.MarcarCambiosSN = true;
    server_.ctx.agente = &agent;
    return refresh();
}

PollReport RequestService::ComprobarPeticiones() {
    PollReport report;
    if (busy_) return report;
    busy_ = true;
    report.ran = true;
    operations::ServiceDialogs::Unattended unattended(server_.dialogos);
    auto& ports = server_.ports;
    ports.listening.MostrarEscucha(false);
    // An ERP shut down and back since the last poll left dead attachments behind.
    dropLostConnections();
    const auto& agents = server_.agentes.agentes.rows();
    {
        std::lock_guard lock(shared_->mutex);
        // Agents no longer on the list leave the figures.
        std::vector<AgentStatus> kept;
        for (const auto& a : agents) {
            auto it = std::find_if(shared_->status.begin(), shared_->status.end(),
                                   [&](const AgentStatus& s) { return s.code == a.Codigo; });
            kept.push_back(it != shared_->status.end()
                               ? *it
                               : AgentStatus{.code = a.Codigo, .name = a.Nombre, .database = a.RutaBD});
        }
        shared_->status = std::move(kept);
        if (!shared_->startedUp) {
            // What a stop between the two phases of a commit left in limbo, before serving.
            for (const auto& a : agents) shared_->limboCheck.insert(a.Codigo);
            shared_->startedUp = true;
        }
        shared_->answeredBetween.clear();
    }
    for (const auto& a : agents) report.agents.push_back({.code = a.Codigo, .requests = {}, .error = {}});
    eachAgent([&](RequestService& w, const session::Agente& a, std::size_t i) { w.pollAgent(a, report.agents[i]); });
    ports.progress.setBarVisible(false);
    ports.progress.setLabel("");
    saveStatus();
    busy_ = false;
    ports.listening.MostrarEscucha(true);
    return report;
}

// The agent's pending requests by class, from what was just read.
static void countRequests(AgentStatus& status, const std::vector<session::Peticion>& peticiones) {
    status.pendingRequests.clear();
    for (const auto& p : peticiones)
        if (p.IDPETICIONES > 0) ++status.pendingRequests[requestClass(p.TIPO_PETICION, p.CLASE_PETICION)];
}

static void countAnswered(AgentStatus& status, const std::string& kind) {
    if (--status.pendingRequests[kind] <= 0) status.pendingRequests.erase(kind);
}

std::vector<session::Peticion> RequestService::openAndReadPending(const session::Agente& a, AgentStatus& status) {
    auto& datos = server_.datos;
    const auto& s = datos.sesion;
    try {
        datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, a.RutaBD);
        return readPending(status);
    } catch (const std::exception& e) {
        // The attachment kept from an earlier poll died with its database (shut down, and
        // maybe back by now): a new one at once.
        if (!db::connectionLost(e)) throw;
        datos.liberarBD_Tablet(a.RutaBD);
        datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, a.RutaBD);
        return readPending(status);
    }
}

bool RequestService::answeredBetween(const session::Agente& a, long long id) const {
    std::lock_guard lock(shared_->mutex);
    return shared_->answeredBetween.count({a.Codigo, id}) > 0;
}

void RequestService::pollAgent(const session::Agente& a, AgentPoll& out) {
    auto& datos = server_.datos;
    AgentStatus status = statusOf(a);
    // Another process works on the agent (a manual load, an import): its turn is the next poll.
    auto hold = server_.locks.tryHold(a.Codigo);
    status.busy = hold ? "" : hold.holder();
    if (!hold) {
        out.error = "ocupado por " + hold.holder();
        store(status);
        return;
    }
    status.lastPoll = nowText();
    try {
        bool limbo = false;
        {
            std::lock_guard lock(shared_->mutex);
            limbo = shared_->limboCheck.count(a.Codigo) > 0;
        }
        if (limbo) {
            datos.liberarBD_Tablet(a.RutaBD);
            if (operations::recoverLimbo(server_, {a.Codigo}).left() == 0) {
                std::lock_guard lock(shared_->mutex);
                shared_->limboCheck.erase(a.Codigo);
            }
        }
        // The server keeps a removed file open and would go on answering from it.
        std::error_code ec;
        if (a.RutaBD.find(':') == std::string::npos && !std::filesystem::exists(a.RutaBD, ec) && !ec)
            throw std::runtime_error("el fichero de la base de datos ya no existe");
        std::vector<session::Peticion> peticiones = openAndReadPending(a, status);
        countRequests(status, peticiones);
        std::set<long long> ids;
        for (const auto& p : peticiones)
            if (p.IDPETICIONES > 0) ids.insert(p.IDPETICIONES);
        {
            // What was noted of requests no longer pending is forgotten.
            std::lock_guard lock(shared_->mutex);
            std::erase_if(shared_->noted,
                          [&](const auto& n) { return n.first.first == a.Codigo && !ids.count(n.first.second); });
        }
        bool answered = false;
        for (const auto& p : peticiones) {
            if (p.IDPETICIONES <= 0) continue;
            out.requests.push_back({.id = p.IDPETICIONES,
                                    .kind = requestClass(p.TIPO_PETICION, p.CLASE_PETICION),
                                    .code = p.CODIGO,
                                    .answered = false,
                                    .error = {}});
            RequestOutcome& outcome = out.requests.back();
            if (answeredBetween(a, p.IDPETICIONES)) {
                outcome.answered = true;  // between the steps of a longer answer
                continue;
            }
            if (std::string why = unanswerable(p); !why.empty()) {
                outcome.error = why;
                note(a, p, "Petición sin respuesta: ", why);
                continue;
            }
            const RequestRoute& route = *findRoute(p);
            // A stop leaves the long answers not begun; the quick ones are short.
            if (!route.quick && stopping()) continue;
            answer(a, p, route, outcome, status);
            if (!outcome.answered) continue;
            answered = true;
            countAnswered(status, outcome.kind);
        }
        if (answered) {
            // What the answers took in is no longer pending.
            const auto& s = datos.sesion;
            datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, a.RutaBD);
            auto tx = datos.BaseDatosK5Tablet().begin(db::TxOptions::readCommittedWait());
            countPendingWork(*tx, status);
            tx->commit();
        }
        std::lock_guard lock(shared_->mutex);
        shared_->openFailure.erase(a.Codigo);
    } catch (const std::exception& e) {
        out.error = e.what();
        // Once per change of error, not every few seconds while a database stays unreadable.
        const std::string text = e.what();
        bool news = false;
        {
            std::lock_guard lock(shared_->mutex);
            auto [it, fresh] = shared_->openFailure.try_emplace(a.Codigo, text);
            news = fresh || it->second != text;
            it->second = text;
            shared_->limboCheck.insert(a.Codigo);
        }
        if (news) server_.ports.log.add(nowText() + "   Error al Abrir la Base de datos: ", a.RutaBD + "  " + text);
        status.lastError = nowText() + " " + text;
        server_.ctx.exchange.discard();
        datos.liberarBD_Tablet(a.RutaBD);
        dropLostConnections();
    }
    store(status);
}

void RequestService::betweenSteps() {
    if (inQuick_ || !answerBetweenSteps) return;
    // What the step wrote is saved first: a quick answer that fails discards only its own work.
    if (server_.ctx.exchange.active()) server_.ctx.exchange.commit();
    {
        std::lock_guard pass(shared_->quickPass);
        inQuick_ = true;
        answerQuick();
        inQuick_ = false;
    }
    saveStatus();
}

void RequestService::answerQuick() {
    for (const auto& a : server_.agentes.agentes.rows()) {
        // An agent another worker or process holds: its holder answers it between its steps.
        auto hold = server_.locks.tryHold(a.Codigo);
        if (!hold) continue;
        AgentStatus status = statusOf(a);
        try {
            std::vector<session::Peticion> peticiones = openAndReadPending(a, status);
            countRequests(status, peticiones);
            for (const auto& p : peticiones) {
                const RequestRoute* route = findRoute(p);
                if (p.IDPETICIONES <= 0 || !route || !route->quick || !unanswerable(p).empty() ||
                    answeredBetween(a, p.IDPETICIONES))
                    continue;
                RequestOutcome out{.id = p.IDPETICIONES, .kind = requestClass(p.TIPO_PETICION, p.CLASE_PETICION)};
                answer(a, p, *route, out, status);
                if (!out.answered) continue;
                countAnswered(status, out.kind);
                std::lock_guard lock(shared_->mutex);
                shared_->answeredBetween.insert({a.Codigo, p.IDPETICIONES});
            }
        } catch (const std::exception&) {
            // The agent's next poll meets the same failure and reports it.
            server_.ctx.exchange.discard();
            server_.datos.liberarBD_Tablet(a.RutaBD);
            dropLostConnections();
        }
        store(status);
    }
}

void RequestService::note(const session::Agente& a, const session::Peticion& p, const std::string& title,
                          const std::string& reason) {
    {
        std::lock_guard lock(shared_->mutex);
        auto [it, fresh] = shared_->noted.try_emplace({a.Codigo, p.IDPETICIONES}, reason);
        if (!fresh && it->second == reason) return;
        it->second = reason;
    }
    server_.ports.log.add(title, a.Codigo + " " + requestClass(p.TIPO_PETICION, p.CLASE_PETICION) + " " +
                                     std::to_string(p.IDPETICIONES) + ": " + reason);
}

void RequestService::dropLostConnections() noexcept {
    try {
        server_.datos.descartarConexionesPerdidas();
    } catch (const std::exception&) {
        // Nothing to let go of then: the next use fails and is reported where it runs.
    }
}

// The pending requests and the pending orders and new clients, in one statement: an idle
// poll costs one round trip per agent beyond the transaction.
std::vector<session::Peticion> RequestService::readPending(AgentStatus& status) {
    auto tx = server_.datos.BaseDatosK5Tablet().begin(db::TxOptions::readCommittedWait());
    auto rows = tx->query(
        "SELECT P.IDPETICIONES, P.FECHA_PETICION, P.TIPO_PETICION, P.CLASE_PETICION, P.CODIGO, P.TODOS_SN, "
        "P.DIA_RUTA, P.ACTUALIZADO_SN, P.RECIBIDO_SN, "
        "(SELECT COUNT(*) FROM PEDIDOSVENTA WHERE XML_ENVIADO_SN = 0), "
        "(SELECT COUNT(*) FROM CLIENTES WHERE CLIENTE_NUEVO_SN = 1) "
        "FROM RDB$DATABASE LEFT JOIN PETICIONES P ON P.ACTUALIZADO_SN = 0 ORDER BY P.IDPETICIONES");
    tx->commit();
    std::vector<session::Peticion> out;
    auto integer = [](const db::Value& v) { return v.isNull() ? 0 : static_cast<int>(v.asInt()); };
    for (const auto& r : rows) {
        status.pendingOrders = integer(r[9]);
        status.pendingClients = integer(r[10]);
        if (r[0].isNull()) continue;  // no request: the row carries only the counts
        session::Peticion p;
        p.IDPETICIONES = r[0].asInt();
        p.FECHA_PETICION = r[1];
        p.TIPO_PETICION = r[2].isNull() ? "" : r[2].asText();
        p.CLASE_PETICION = r[3].isNull() ? "" : r[3].asText();
        p.CODIGO = r[4].isNull() ? "" : r[4].asText();
        p.TODOS_SN = integer(r[5]);
        p.DIA_RUTA = integer(r[6]);
        p.ACTUALIZADO_SN = integer(r[7]);
        p.RECIBIDO_SN = integer(r[8]);
        out.push_back(std::move(p));
    }
    return out;
}

void RequestService::answer(const session::Agente& a, const session::Peticion& p, const RequestRoute& route,
                            RequestOutcome& out, AgentStatus& status) {
    auto& ctx = server_.ctx;
    bool done = false;
    ordersLeftWithErrors_ = false;
    // A long answer lets quick passes store the agent's figures meanwhile: ours go first and
    // are read back after.
    store(status);
    if (!route.quick) running(a, out.kind);
    try {
        done = route.answer(*this, a, p);
        out.showLog = std::exchange(ordersLeftWithErrors_, false);
        // What the answer wrote is saved before the request says so.
        if (ctx.exchange.active()) ctx.exchange.commit();
    } catch (const std::exception& e) {
        ctx.exchange.discard();
        out.error = e.what();
        status = statusOf(a);
        status.running.clear();
        // Once per change: a request that fails at every poll is not a new line every time.
        note(a, p, failureTitle(p), e.what());
        status.lastError = nowText() + " " + std::string(e.what());
        {
            std::lock_guard lock(shared_->mutex);
            shared_->limboCheck.insert(a.Codigo);
        }
        dropLostConnections();
        return;
    }
    status = statusOf(a);
    status.running.clear();
    if (!done) {
        dropLostConnections();
        return;
    }
    const auto& s = server_.datos.sesion;
    server_.datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, a.RutaBD);
    if (route.marking == Marking::AnsweredAndReceived)
        server_.datos.IBSQLActualizarPeticionPedidos(p.IDPETICIONES);
    else
        server_.datos.IBSQLActualizarPeticion(p.IDPETICIONES);
    out.answered = true;
    // The tablets take what the service wrote: from now on every load of the run marks.
    server_.estado.MarcarCambiosSN = true;
    status.lastAnswered = out.kind + (p.CODIGO.empty() ? "" : " " + trimmedTrailingSpaces(p.CODIGO)) + " " + nowText();
    if (route.quick) return;
    // After a long answer, the quick requests that came meanwhile.
    store(status);
    betweenSteps();
    status = statusOf(a);
}

ReloadReport RequestService::ActualizarTabletas() {
    ReloadReport report;
    if (busy_) return report;
    busy_ = true;
    report.ran = true;
    operations::ServiceDialogs::Unattended unattended(server_.dialogos);
    auto& ports = server_.ports;
    ports.listening.MostrarEscucha(false);
    dropLostConnections();
    const auto& agents = server_.agentes.agentes.rows();
    {
        std::lock_guard lock(shared_->mutex);
        for (const auto& a : agents)
            if (std::none_of(shared_->status.begin(), shared_->status.end(),
                             [&](const AgentStatus& s) { return s.code == a.Codigo; }))
                shared_->status.push_back({.code = a.Codigo, .name = a.Nombre, .database = a.RutaBD});
        shared_->answeredBetween.clear();
    }
    for (const auto& a : agents) report.agents.push_back({.code = a.Codigo, .errors = {}});
    eachAgent([&](RequestService& w, const session::Agente& a, std::size_t i) { w.reloadAgent(a, report.agents[i]); });
    ports.progress.setBarVisible(false);
    ports.progress.setLabel("");
    saveStatus();
    busy_ = false;
    ports.listening.MostrarEscucha(true);
    return report;
}

void RequestService::reloadAgent(const session::Agente& a, AgentReload& out) {
    auto& ports = server_.ports;
    auto hold = server_.locks.tryHold(a.Codigo);
    if (!hold) {
        ports.log.add("Actualizando: ", a.Codigo + " ocupado por " + hold.holder() + "; se recarga la próxima vez");
        out.errors.push_back("ocupado por " + hold.holder());
        return;
    }
    struct Step {
        std::string area;
        std::string title;  // of a failure, as the operator knows it
        std::string shown;  // what the status file says runs
        int slot = 0;       // clients: the route slot
    };
    std::vector<Step> steps = {{"masters", "Actualizando MAESTROS: ", "recarga: maestros"},
                               {"articles", "Actualizando Tabla Artículos: ", "recarga: artículos"}};
    for (int k = 1; k <= session::routeSlotCount; ++k)
        if (a.slotUsado(k))
            steps.push_back({"clients", "Actualizando CLIENTES ->", "recarga: clientes ruta " + std::to_string(k), k});
    bool clientsFailed = false;
    for (const auto& step : steps) {
        // A stop leaves the steps not begun for the next reload.
        if (stopping()) break;
        // A failed slot ends the agent's clients, as one load of every slot stops at it.
        if (step.slot > 0 && clientsFailed) continue;
        running(a, step.shown);
        try {
            loadForRequest(step.area, a, 8, step.slot, true);
            server_.estado.MarcarCambiosSN = true;
        } catch (const std::exception& e) {
            ports.log.add(step.title, a.Codigo + ": " + e.what());
            out.errors.push_back(step.title + e.what());
            AgentStatus status = statusOf(a);
            status.lastError = nowText() + " " + std::string(e.what());
            store(status);
            server_.ctx.exchange.discard();
            server_.datos.liberarBD_Tablet(a.RutaBD);
            dropLostConnections();
            clientsFailed = clientsFailed || step.slot > 0;
        }
        running(a, "");
        betweenSteps();
    }
}

void RequestService::saveStatus() {
    try {
        // Under the lock: one writer of the file at a time, and the figures as one moment's.
        std::lock_guard lock(shared_->mutex);
        shared_->statusFile.write(shared_->status);
    } catch (const std::exception& e) {
        server_.ports.log.add("Vendalta5_Estado.txt", e.what());
    }
}

}  // namespace v5::requests
