#include "requests/RequestService.h"

#include <chrono>

#include "operations/ImportOperation.h"
#include "operations/LoadOperation.h"
#include "session/TextCase.h"

namespace v5::requests {

namespace {

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string nowText() {
    return ports::logTimeText(std::chrono::system_clock::now());
}

// The log title of a failed answer, by class, as the operator knows them.
std::string failureTitle(const session::Peticion& p) {
    const std::string clase = trimmed(p.CLASE_PETICION);
    const bool send = trimmed(p.TIPO_PETICION) == "E";
    if (!send && clase == "PE") return "Error al Insertar Pedidos de Venta: ";
    if (!send && clase == "CL") return "Error al Insertar Clientes Nuevos: ";
    if (clase == "MA") return "Actualizando MAESTROS: ";
    if (clase == "AR") return "Actualizando Tabla Artículos: ";
    if (clase == "CL") return "ComprobarPeticiones CLIENTES ->";
    return "ComprobarPeticiones: ";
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
                      const session::Peticion& p) { return s.loadForRequest("clients", a, p.DIA_RUTA); }},
        {.send = true,
         .clase = "AR",
         .wholeClass = false,
         .marking = Marking::Answered,
         .answer =
             [](RequestService& s, const session::Agente& a, const session::Peticion& p) {
                 auto& server = s.server();
                 return s.answering(a, [&] {
                     return server.modules.articulos.ActualizarArticulo(a.RutaBD, trimmed(p.CODIGO),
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
                 // The request's DIA_RUTA carries the number of delivery notes wanted.
                 return s.answering(a, [&] {
                     return server.modules.clientes.ActualizarClientes(
                         trimmed(p.CODIGO), p.DIA_RUTA, server.ports.progress, server.periodo.FechaInicial,
                         server.periodo.FechaFinal);
                 });
             }},
        {.send = false,
         .clase = "PE",
         .wholeClass = std::nullopt,
         .marking = Marking::AnsweredAndReceived,
         .answer =
             [](RequestService& s, const session::Agente& a, const session::Peticion&) {
                 auto r = operations::importOrders(s.server(), a.Codigo);
                 return r.failures() == 0 && r.pending() == 0;
             }},
        {.send = false,
         .clase = "CL",
         .wholeClass = std::nullopt,
         .marking = Marking::Answered,
         .answer =
             [](RequestService& s, const session::Agente& a, const session::Peticion&) {
                 auto r = operations::importClients(s.server(), a.Codigo);
                 return r.failures() == 0 && r.pending() == 0;
             }},
    };
    return routes;
}

const RequestRoute* findRoute(const session::Peticion& p) {
    const bool send = trimmed(p.TIPO_PETICION) == "E";
    const std::string clase = trimmed(p.CLASE_PETICION);
    for (const auto& r : requestRoutes()) {
        if (r.send != send || r.clase != clase) continue;
        if (r.wholeClass && *r.wholeClass != (p.TODOS_SN == 1)) continue;
        return &r;
    }
    return nullptr;
}

RequestService::RequestService(operations::Server& server, std::filesystem::path statusFile)
    : server_(server), statusFile_(std::move(statusFile)) {}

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
    auto& ports = server_.ports;
    ports.listening.MostrarEscucha(false);
    // Agents no longer on the list leave the figures.
    std::vector<AgentStatus> kept;
    for (const auto& a : server_.agentes.agentes.rows()) kept.push_back(statusOf(a));
    status_ = std::move(kept);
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
        datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, a.RutaBD);
        std::vector<session::Peticion> peticiones = readPending(status);
        status.pendingRequests.clear();
        for (const auto& p : peticiones)
            if (p.IDPETICIONES > 0) ++status.pendingRequests[requestClass(p.TIPO_PETICION, p.CLASE_PETICION)];
        bool answered = false;
        for (const auto& p : peticiones) {
            if (p.IDPETICIONES <= 0) continue;
            const RequestRoute* route = findRoute(p);
            if (!route) continue;  // any other request stays pending
            out.requests.push_back({.id = p.IDPETICIONES,
                                    .kind = requestClass(p.TIPO_PETICION, p.CLASE_PETICION),
                                    .code = p.CODIGO,
                                    .answered = false,
                                    .error = {}});
            answer(a, p, *route, out.requests.back());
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
    try {
        done = route.answer(*this, a, p);
        // What the answer wrote is saved before the request says so.
        if (ctx.exchange.active()) ctx.exchange.commit();
    } catch (const std::exception& e) {
        ctx.exchange.discard();
        out.error = e.what();
        server_.ports.log.add(failureTitle(p), e.what());
        status.lastError = nowText() + " " + std::string(e.what());
        limboCheck_.insert(a.Codigo);
        return;
    }
    if (!done) {
        // An import that left something behind may have been cut short in its commit.
        if (!route.send) limboCheck_.insert(a.Codigo);
        return;
    }
    const auto& s = server_.datos.sesion;
    server_.datos.AbrirBD_Tablet_FB(s.UsuarioSesion, s.ClaveSesion, a.RutaBD);
    if (route.marking == Marking::AnsweredAndReceived)
        server_.datos.IBSQLActualizarPeticionPedidos(p.IDPETICIONES);
    else
        server_.datos.IBSQLActualizarPeticion(p.IDPETICIONES);
    out.answered = true;
    status.lastAnswered = out.kind + (p.CODIGO.empty() ? "" : " " + trimmed(p.CODIGO)) + " " + nowText();
}

ReloadReport RequestService::ActualizarTabletas() {
    ReloadReport report;
    if (busy_) return report;
    busy_ = true;
    report.ran = true;
    auto& ports = server_.ports;
    ports.listening.MostrarEscucha(false);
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
            } catch (const std::exception& e) {
                ports.log.add(step.title, a.Codigo + ": " + e.what());
                report.agents.back().errors.push_back(std::string(step.title) + e.what());
                statusOf(a).lastError = nowText() + " " + std::string(e.what());
                server_.ctx.exchange.discard();
                server_.datos.liberarBD_Tablet(a.RutaBD);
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
