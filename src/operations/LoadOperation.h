#pragma once
// "Load these data sets for these agents on this engine": positions each agent, takes its
// exchange database path on the engine, checks the file is there (opening a missing SQLite
// file would create an empty one), runs the area's loader, and reports per agent and per
// data set what was written and what failed. A new loader area adds one LoadArea row.

#include <functional>
#include <string>
#include <vector>

#include "loaders/DataSet.h"
#include "operations/Server.h"

namespace v5::operations {

struct LoadRequest;

// One loader area as the operations see it: its catalogue and how to run it for the
// positioned agent (the request gives the engine and the options such as the day).
struct LoadArea {
    std::string name;  // the command line's name: "masters"
    const loaders::Catalogue& (*catalogue)();
    std::function<loaders::LoadResults(Server&, const LoadRequest&, const std::string& path, loaders::Selection)> run;
    bool byDay = false;  // takes the request's day
    // The area module's "Reg. Act." counters after a run (label and value), where it keeps them.
    std::function<std::vector<std::pair<std::string, long long>>(Server&, db::Engine)> counters = nullptr;
};

const std::vector<LoadArea>& loadAreas();
const LoadArea* findLoadArea(const std::string& name);  // null when there is none
const LoadArea& loadArea(const std::string& name);      // throws OperationError on an unknown one

struct LoadRequest {
    std::string area;  // a LoadArea's name
    db::Engine engine = db::Engine::Firebird;
    std::string agent;              // one agent's code, or "" for every agent
    std::vector<std::string> skip;  // catalogue names not to load
    bool full = false;              // ActualizarTodoSN: empty the tables first, load everything
    bool mark = true;               // MarcarCambiosSN: the tablet takes the rows written
    bool wholeRead = false;         // read everything from the ERP, whatever was read before
    int day = 8;                    // client loads: 1 Monday to 7 Sunday, else the whole week
    int slot = 0;                   // client loads: only this route slot (1 to 7); 0 every used one
};

struct TableReport {
    std::string name;   // the catalogue's name
    std::string table;  // the exchange table
    loaders::MergeResult merge;
    std::size_t shown = 0;  // the count the update screen shows for it
};

struct AgentReport {
    std::string code;
    std::string name;
    std::string path;  // the exchange database loaded
    std::vector<TableReport> tables;
    std::string error;  // why the agent could not be loaded ("" loaded)

    std::size_t failedRows() const;
    bool ok() const { return error.empty() && failedRows() == 0; }
};

struct LoadReport {
    std::vector<AgentReport> agents;
    std::vector<std::pair<std::string, long long>> counters;  // the area's counters at the end
    std::size_t failures() const;                             // agents not loaded or with rows that failed
};

// The request for one agent of the server's list (the request's agent code is not used);
// a failure is in the report's error, not logged.
AgentReport loadAgent(Server& server, const LoadRequest& request, const session::Agente& agent);

// Runs the request over the server's agent list. An agent that cannot be loaded is
// logged and reported, and the others go on. The switches are put back as they were.
LoadReport load(Server& server, const LoadRequest& request);

}  // namespace v5::operations
