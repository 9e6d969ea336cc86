#pragma once
// One manual update run, as the update screen and `vendalta5-cli load` start it: every
// marked agent in list order, its Firebird step then its SQLite step, each with the backup
// copy and (Firebird) the notice row of a full update, the "continue?" question after each
// database, and the panel's cancel and completion texts. It talks to the operator only
// through the server's ports (progress, dialogs, update counters) and returns what happened
// as a value; the screen shows the value, the CLI prints it. The record previews that the
// screen shows before a run are in Previews.h.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "loaders/DataSet.h"
#include "operations/LoadOperation.h"

namespace v5::operations {

// The update screen's three panels; each is one LoadArea ("masters", "articles", "clients").
enum class UpdatePanel { Masters, Articles, Clients };

struct UpdatePanelTexts {
    UpdatePanel panel;
    const char* area;            // the LoadArea's name
    const char* loadingText;     // "CARGANDO MAESTROS ..."
    const char* noticeClass;     // the notice row's CLASE_PETICION: "MA", "AR", "CL"
    const char* cancelText;      // the panel's cancel text
    const char* completionText;  // the panel's completion text (the elapsed time follows)
    bool goesOnAfterError;       // masters: an error fails the run but the next step still runs
};
const UpdatePanelTexts& updatePanel(UpdatePanel panel);

struct UpdateRunRequest {
    UpdatePanel panel = UpdatePanel::Masters;
    std::vector<std::string> agents;  // codes of the agents marked "Actualizar", in list order
    bool firebird = true;             // CheckBox_BD_FDB
    bool sqlite = false;              // CheckBox_DB_SQLITE
    std::vector<std::string> skip;    // the panel's data sets not ticked (catalogue names)
    int day = 1;                      // clients: 1 Monday .. 7 Sunday, 8 the whole week
    bool full = false;                // the panel's "Actualizar Todo": backup, empty, notice row
    bool ask = true;                  // the "continue?" question after each database (CLI: false)
    bool mark = false;                // MarcarCambiosSN for this run (the screen: as the service left it)
    bool wholeRead = false;           // read everything from the ERP, whatever was read before
    // Told as each step begins, with the database it loads (the screen shows its path).
    std::function<void(const std::string& agent, db::Engine engine, const std::string& path)> onStep = nullptr;
};

// One database of one agent.
struct UpdateStep {
    std::string agent;  // the agent's code
    db::Engine engine = db::Engine::Firebird;
    AgentReport load;            // what the loader wrote (error: the step failed)
    std::string backup;          // the backup copy made ("" none)
    std::string backupError;     // why the backup copy failed ("" none or made)
    std::string noticeError;     // why the notice row could not be written ("" written or none due)
    bool noticeWritten = false;  // the notice row is in PETICIONES
};

struct UpdateRunResult {
    enum class Outcome { Completed, Failed, Cancelled };
    Outcome outcome = Outcome::Completed;
    std::vector<UpdateStep> steps;  // in the order they ran
    std::string infoText;           // what the info label shows at the end
    std::chrono::seconds elapsed{0};
    std::vector<std::pair<std::string, long long>> counters;  // the clients' six counters of the last step
};

// "Terminado en: 00horas 00min. 00seg."
std::string elapsedText(std::chrono::seconds elapsed);

// The backup copy's name: the path, ".", and the time as dd.mm.yyyy_hh.nn.ss.
std::string backupName(const std::string& path, std::chrono::system_clock::time_point when);

// Runs the request; never throws for what a step does (that is in the result).
UpdateRunResult runUpdate(Server& server, const UpdateRunRequest& request);

}  // namespace v5::operations
