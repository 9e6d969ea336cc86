#include "requests/RequestService.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include "db/FirebirdErrors.h"
#include "operations/ImportOperation.h"
#include "operations/LoadOperation.h"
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
                      const session::Peticion& p) { return s.loadForRequest("clients", a, p.DIA_RUTA); },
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
             }},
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
         .refuse = refuseBlankCode},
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
             }},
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
             }},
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

RequestService::RequestService(operations::Server& server, std::filesystem::path statusFile)
    : server_(server), statusFile_(statusFile.empty() ? server.paths.statusFile : std::move(statusFile)) {}

AgentStatus& RequestService::statusOf(const session::Agente& agent) {
    for (auto& s : status_)
        if (s.code == agent.Codigo) return s;
    status_.push_back({.code = agent.Codigo, .name = agent.Nombre, .database = agent.RutaBD});
    return status_.back();
}

bool RequestService::loadForRequest(const std::string& area, const session::Agente& agent, int day) {
    if (!operations::findLoadArea(area)) return false;
    operations::LoadRequest request{
        .area = area, .engine = db::Engine::Firebird, .full = false, .mark = true, .day = day};
    operations::AgentReport r = operations::loadAgent(server_, request, agent);
    if (!r.error.empty()) throw std::runtime_error(r.error);
    return true;
}

bool RequestService::noteImport(const session::Agente& agent, const std::string& title, const std::string& reasons,
                                bool inDoubt) {
    // Once per change of reason, not at every poll while an order waits for its client.
    std::string& logged = pendingLogged_[agent.Codigo + "\t" + title];
    const bool news = !reasons.empty() && reasons != logged;
    if (news) server_.ports.log.add(title, agent.Codigo + ": " + reasons);
    logged = reasons;
    if (inDoubt) limboCheck_.insert(agent.Codigo);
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
    // Agents no longer on the list leave the figures.
    std::vector<AgentStatus> kept;
    for (const auto& a : server_.agentes.agentes.rows()) kept.push_back(statusOf(a));
    status_ = std::move(kept);
    if (!startedUp_) {
        // What a stop between the two phases of a commit left in limbo, before serving.
        for (const auto& a : server_.agentes.agentes.rows()) limboCheck_.insert(a.Codigo);
        startedUp_ = true;
    }
    for (const auto& a : server_.agentes.agentes.rows()) {
        report.agents.push_back({.code = a.Codigo, .requests = {}, .error = {}});
        pollAgent(a, report.agents.back());
    }
    ports.progress.setBarVisible(false);
    ports.progress.setLabel("");
    saveStatus();
    busy_ = false;
    ports.listening.MostrarEscucha(true);
    return report;
}

void RequestService::pollAgent(const session::Agente& a, AgentPoll& out) {
    auto& datos = server_.datos;
    AgentStatus& status = statusOf(a);
    // Another process works on the agent (a manual load, an import): its turn is the next poll.
    auto hold = server_.locks.tryHold(a.Codigo);
    status.busy = hold ? "" : hold.holder();
    if (!hold) {
        out.error = "ocupado por " + hold.holder();
        return;
    }
    status.lastPoll = nowText();
    try {
        if (limboCheck_.count(a.Codigo)) {
            datos.liberarBD_Tablet(a.RutaBD);
            if (operations::recoverLimbo(server_, {a.Codigo}).left() == 0) limboCheck_.erase(a.Codigo);
        }
        const auto& s = datos.sesion;
        // The server keeps a removed file open and would go on answering from it.
        std::error_code ec;
        if (a.RutaBD.find(':') == std::string::npos && !std::filesystem::exists(a.RutaBD, ec) && !ec)
            throw std::runtime_error("el fichero de la base de datos ya no existe");
        std::vector<session::Peticion> peticiones;
        try {
            datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, a.RutaBD);
            peticiones = readPending(status);
        } catch (const std::exception& e) {
            // The attachment kept from an earlier poll died with its database (shut down, and
            // maybe back by now): a new one at once.
            if (!db::connectionLost(e)) throw;
            datos.liberarBD_Tablet(a.RutaBD);
            datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, a.RutaBD);
            peticiones = readPending(status);
        }
        status.pendingRequests.clear();
        std::set<long long> ids;
        for (const auto& p : peticiones) {
            if (p.IDPETICIONES <= 0) continue;
            ++status.pendingRequests[requestClass(p.TIPO_PETICION, p.CLASE_PETICION)];
            ids.insert(p.IDPETICIONES);
        }
        // What was noted of requests no longer pending is forgotten.
        std::erase_if(noted_, [&](const auto& n) { return n.first.first == a.Codigo && !ids.count(n.first.second); });
        bool answered = false;
        for (const auto& p : peticiones) {
            if (p.IDPETICIONES <= 0) continue;
            out.requests.push_back({.id = p.IDPETICIONES,
                                    .kind = requestClass(p.TIPO_PETICION, p.CLASE_PETICION),
                                    .code = p.CODIGO,
                                    .answered = false,
                                    .error = {}});
            if (std::string why = unanswerable(p); !why.empty()) {
                out.requests.back().error = why;
                note(a, p, "Petición sin respuesta: ", why);
                continue;
            }
            answer(a, p, *findRoute(p), out.requests.back());
            if (!out.requests.back().answered) continue;
            answered = true;
            if (--status.pendingRequests[out.requests.back().kind] <= 0)
                status.pendingRequests.erase(out.requests.back().kind);
        }
        if (answered) {
            // What the answers took in is no longer pending.
            datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, a.RutaBD);
            auto tx = datos.BaseDatosK5Tablet().begin(db::TxOptions::readCommittedWait());
            countPendingWork(*tx, status);
            tx->commit();
        }
        openFailure_.erase(a.Codigo);
    } catch (const std::exception& e) {
        out.error = e.what();
        // Once per change of error, not every few seconds while a database stays unreadable.
        const std::string text = e.what();
        auto [it, fresh] = openFailure_.try_emplace(a.Codigo, text);
        if (fresh || it->second != text)
            server_.ports.log.add(nowText() + "   Error al Abrir la Base de datos: ", a.RutaBD + "  " + text);
        it->second = text;
        status.lastError = nowText() + " " + text;
        server_.ctx.exchange.discard();
        datos.liberarBD_Tablet(a.RutaBD);
        limboCheck_.insert(a.Codigo);
        dropLostConnections();
    }
}

void RequestService::note(const session::Agente& a, const session::Peticion& p, const std::string& title,
                          const std::string& reason) {
    auto [it, fresh] = noted_.try_emplace({a.Codigo, p.IDPETICIONES}, reason);
    if (!fresh && it->second == reason) return;
    it->second = reason;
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
                            RequestOutcome& out) {
    AgentStatus& status = statusOf(a);
    auto& ctx = server_.ctx;
    bool done = false;
    ordersLeftWithErrors_ = false;
    try {
        done = route.answer(*this, a, p);
        out.showLog = std::exchange(ordersLeftWithErrors_, false);
        // What the answer wrote is saved before the request says so.
        if (ctx.exchange.active()) ctx.exchange.commit();
    } catch (const std::exception& e) {
        ctx.exchange.discard();
        out.error = e.what();
        // Once per change: a request that fails at every poll is not a new line every time.
        note(a, p, failureTitle(p), e.what());
        status.lastError = nowText() + " " + std::string(e.what());
        limboCheck_.insert(a.Codigo);
        dropLostConnections();
        return;
    }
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
    struct Step {
        const char* area;
        const char* title;
    };
    const Step steps[] = {{"masters", "Actualizando MAESTROS: "},
                          {"articles", "Actualizando Tabla Artículos: "},
                          {"clients", "Actualizando CLIENTES ->"}};
    for (const auto& a : server_.agentes.agentes.rows()) {
        report.agents.push_back({.code = a.Codigo, .errors = {}});
        auto hold = server_.locks.tryHold(a.Codigo);
        if (!hold) {
            ports.log.add("Actualizando: ", a.Codigo + " ocupado por " + hold.holder() + "; se recarga la próxima vez");
            report.agents.back().errors.push_back("ocupado por " + hold.holder());
            continue;
        }
        for (const auto& step : steps) {
            try {
                loadForRequest(step.area, a);
                server_.estado.MarcarCambiosSN = true;
            } catch (const std::exception& e) {
                ports.log.add(step.title, a.Codigo + ": " + e.what());
                report.agents.back().errors.push_back(std::string(step.title) + e.what());
                statusOf(a).lastError = nowText() + " " + std::string(e.what());
                server_.ctx.exchange.discard();
                server_.datos.liberarBD_Tablet(a.RutaBD);
                dropLostConnections();
            }
        }
    }
    ports.progress.setBarVisible(false);
    ports.progress.setLabel("");
    saveStatus();
    busy_ = false;
    ports.listening.MostrarEscucha(true);
    return report;
}

void RequestService::saveStatus() {
    try {
        statusFile_.write(status_);
    } catch (const std::exception& e) {
        server_.ports.log.add("Vendalta5_Estado.txt", e.what());
    }
}

}  // namespace v5::requests
