#pragma once
// The request service: one poll over every agent's Firebird exchange database answers the
// requests the tablets left in PETICIONES (ComprobarPeticiones), and the periodic reload
// refreshes every agent (ActualizarTabletas). Qt-free; the desktop window's timer and the
// headless service's loop drive it through the Scheduler. Which call answers which request,
// and how it is marked, is one table of RequestRoute values (requestRoutes()).
// Long work (a reload, a whole-class answer) goes in steps: one area, or one route slot, of
// one agent. Between two steps the quick requests of every agent (one record, the tablet's
// orders and new clients) are answered, so a tablet waits at most one step. With workers
// (setWorkers) different agents' long work runs on sessions of their own, one thread each;
// an agent is never worked on by two at once (the agent locks exclude them as they exclude
// other processes). The figures, the status file and what was logged are shared by the
// workers behind one lock; the activity log is one object for all.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
    bool quick = false;  // one record, or what the tablet sent: answered between the steps of long work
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
    ~RequestService();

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
    std::vector<AgentStatus> status() const;

    // The polls' and reloads' agents shared among n workers: this service's session and
    // n - 1 sessions of their own, made from it at the next run. 1 (the default): all here.
    void setWorkers(int n);
    int workers() const { return workerCount_; }
    // Asked before each step: true leaves the steps not begun for later (a stop signal).
    std::function<bool()> stopRequested;
    // False: one thing at a time, the quick requests wait for the first poll after long work
    // (the benchmark's baseline).
    bool answerBetweenSteps = true;
    // Between two steps of long work: the pending quick requests of every agent this
    // worker can take now (the others' are answered by the worker that holds them).
    void betweenSteps();

    // Calls of the routes: one agent's load of an area with every data set (false when
    // the area is not built), answering as a request does.
    // `logReads`: the log says how each data set read the ERP (the periodic reload's steps).
    bool loadForRequest(const std::string& area, const session::Agente& agent, int day = 8, int slot = 0,
                        bool logReads = false);
    // Every used route slot of the agent, one step each, the quick requests answered
    // between them; throws when a slot fails or a stop leaves slots not begun.
    bool loadClients(const session::Agente& agent, int day);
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
    struct Shared;
    struct Worker;
    RequestService(operations::Server& server, std::shared_ptr<Shared> shared);

    // The agent's figures, copied out and stored back under the shared lock.
    AgentStatus statusOf(const session::Agente& agent) const;
    void store(const AgentStatus& status);
    // What runs for the agent now ("" nothing), shown by the status file at once.
    void running(const session::Agente& agent, const std::string& what);
    bool stopping() const { return stopRequested && stopRequested(); }
    // Runs job for every agent of the list, in order, on the workers: each takes the next
    // agent not taken. The job's index is the agent's place in the list.
    void eachAgent(const std::function<void(RequestService&, const session::Agente&, std::size_t)>& job);
    void pollAgent(const session::Agente& agent, AgentPoll& out);
    void reloadAgent(const session::Agente& agent, AgentReload& out);
    std::vector<session::Peticion> readPending(AgentStatus& status);
    // Opens the agent's database (again, when the kept attachment died) and reads its requests.
    std::vector<session::Peticion> openAndReadPending(const session::Agente& agent, AgentStatus& status);
    bool answeredBetween(const session::Agente& agent, long long id) const;
    void answer(const session::Agente& agent, const session::Peticion& p, const RequestRoute& route,
                RequestOutcome& out, AgentStatus& status);
    // This worker's quick requests pass over every agent it can take.
    void answerQuick();
    // Logs why a request stays pending, once per change of reason.
    void note(const session::Agente& agent, const session::Peticion& p, const std::string& title,
              const std::string& reason);
    // After a failure: attachments lost with their database are let go for the next use.
    void dropLostConnections() noexcept;
    void saveStatus();

    operations::Server& server_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::unique_ptr<Worker>> workers_;  // the sessions beyond this one
    int workerCount_ = 1;
    bool busy_ = false;
    bool inQuick_ = false;               // a quick pass runs on this worker
    bool ordersLeftWithErrors_ = false;  // set by the answer of the request under way
};

}  // namespace v5::requests
