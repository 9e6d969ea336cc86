#pragma once
// The request service: one poll over every agent's Firebird exchange database answers the
// requests the tablets left in PETICIONES (ComprobarPeticiones), and the periodic reload
// refreshes every agent (ActualizarTabletas). Qt-free; the desktop window's timer and the
// headless service's loop drive it through the Scheduler. Which call answers which request,
// and how it is marked, is one table of RequestRoute values (requestRoutes()).

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "operations/Server.h"
#include "requests/AgentStatus.h"

namespace v5::requests {

class RequestService;

enum class Marking {
    Answered,             // ACTUALIZADO_SN = 1
    AnsweredAndReceived,  // ACTUALIZADO_SN = 1 and RECIBIDO_SN = 1 (every order taken in)
};

struct RequestRoute {
    bool send;                       // TIPO_PETICION "E": the tablet asks for data
    std::string clase;               // CLASE_PETICION
    std::optional<bool> wholeClass;  // TODOS_SN = 1 (true) or not (false); none: either
    Marking marking;
    // Answers the request for the agent; true when the request may be marked.
    std::function<bool(RequestService&, const session::Agente&, const session::Peticion&)> answer;
    // Why a request of this kind cannot be answered as it stands ("" it can); it then stays
    // pending, its reason logged once. None: every request of the kind can.
    std::function<std::string(const session::Peticion&)> refuse = nullptr;
};

// Every request the service answers; any other stays pending.
const std::vector<RequestRoute>& requestRoutes();
const RequestRoute* findRoute(const session::Peticion& p);
// Why the service leaves a request pending without trying it ("" when it answers it): no
// route answers it, or its route refuses it as it stands.
std::string unanswerable(const session::Peticion& p);

struct RequestOutcome {
    long long id = 0;  // IDPETICIONES
    std::string kind;  // "E AR"
    std::string code;  // CODIGO
    bool answered = false;
    std::string error;     // why it stays pending: a failure, or a request nobody can answer ("" none)
    bool showLog = false;  // orders stayed pending with errors not logged before: for the operator to read
};

struct AgentPoll {
    std::string code;
    std::vector<RequestOutcome> requests;
    std::string error;  // the agent could not be polled
};

struct PollReport {
    std::vector<AgentPoll> agents;
    bool ran = false;  // false: another poll or reload was running

    // Orders stayed pending with errors not logged before: a window shows its log.
    bool showLog() const;
};

struct AgentReload {
    std::string code;
    std::vector<std::string> errors;  // one per step that failed
};

struct ReloadReport {
    std::vector<AgentReload> agents;
    bool ran = false;
};

class RequestService {
public:
    // Figures go to the program folder's status file unless another is given.
    explicit RequestService(operations::Server& server, std::filesystem::path statusFile = {});

    // One poll over all agents. An agent that cannot be opened and a request whose answer
    // fails are logged and left for the next poll; the others go on, and listening is
    // always switched back on.
    PollReport ComprobarPeticiones();
    // Masters, articles and the clients of every used slot, for every agent; a failed step
    // is logged and the reload goes on.
    ReloadReport ActualizarTabletas();

    bool busy() const { return busy_; }
    operations::Server& server() { return server_; }
    // The figures of the last poll, one per agent of the list.
    const std::vector<AgentStatus>& status() const { return status_; }

    // Calls of the routes: one agent's load of an area with every data set (false when
    // the area is not built), answering as a request does.
    bool loadForRequest(const std::string& area, const session::Agente& agent, int day = 8);
    // Runs one record's refresh with the switches of an answering load (no full update,
    // rows marked for the tablet) and the agent positioned.
    bool answering(const session::Agente& agent, const std::function<bool()>& refresh);
    // After an import: why what stayed pending stays ("" nothing), logged when it changed
    // (true then); a commit cut short between its phases has the agent's limbo ended before
    // its next poll.
    bool noteImport(const session::Agente& agent, const std::string& title, const std::string& reasons, bool inDoubt);
    // The orders of the request being answered stayed pending with errors, newly logged.
    void ordersLeftWithErrors() { ordersLeftWithErrors_ = true; }

private:
    AgentStatus& statusOf(const session::Agente& agent);
    void pollAgent(const session::Agente& agent, AgentPoll& out);
    std::vector<session::Peticion> readPending(AgentStatus& status);
    void answer(const session::Agente& agent, const session::Peticion& p, const RequestRoute& route,
                RequestOutcome& out);
    // Logs why a request stays pending, once per change of reason.
    void note(const session::Agente& agent, const session::Peticion& p, const std::string& title,
              const std::string& reason);
    // After a failure: attachments lost with their database are let go for the next use.
    void dropLostConnections() noexcept;
    void saveStatus();

    operations::Server& server_;
    StatusFile statusFile_;
    std::vector<AgentStatus> status_;
    std::map<std::string, std::string> openFailure_;  // agent code -> the failure last logged
    // (agent code, IDPETICIONES) -> why the request stays pending, as last logged.
    std::map<std::pair<std::string, long long>, std::string> noted_;
    // Agents whose last poll failed or whose import's commit was cut short (and every agent
    // at the first poll): a transaction may be in limbo there, blocking the tablet's rows
    // until it is ended.
    std::set<std::string> limboCheck_;
    bool startedUp_ = false;
    std::map<std::string, std::string> pendingLogged_;  // agent and title -> reasons last logged
    bool busy_ = false;
    bool ordersLeftWithErrors_ = false;  // set by the answer of the request under way
};

}  // namespace v5::requests
