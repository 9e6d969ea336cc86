#pragma once
// What an operator needs to see which tablet is stuck: per agent, the last poll, what is
// pending (requests by class, orders, new clients), the last answered request and the last
// error. The service keeps these figures in a small file of the program folder after each
// poll, so that `vendalta5-cli status` and the desktop window read the same figures.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/Database.h"

namespace v5::requests {

struct AgentStatus {
    std::string code;                            // the agent's code
    std::string name;                            // the agent's name
    std::string database;                        // its Firebird exchange database
    std::string lastPoll;                        // date and time of the last poll that reached it ("" never)
    std::map<std::string, int> pendingRequests;  // by "TIPO CLASE", e.g. "E AR", "R PE"
    int pendingOrders = 0;                       // orders not yet taken into the ERP
    int pendingClients = 0;                      // new clients not yet taken into the ERP
    std::string lastAnswered;                    // "E AR 12 15/12/2026 10:00:05", or ""
    std::string lastError;                       // the last error and when, or ""
    std::string busy;                            // who held the agent at the last poll, or ""
    std::string running;                         // what the service runs for it now ("E CL ruta 2"), or ""
    std::map<std::string, std::string> reads;    // by exchange table: how its last load read the ERP

    bool operator==(const AgentStatus&) const = default;
};

// The other tablet product's figures after its last automatic cycle: what is still staged
// and in error per kind, when the cycle last ran, its last error.
struct IgesKindStatus {
    std::string name;       // "CLIENTES", "NOTAS AGENDA", "VENTAS", "COBROS"
    long long waiting = 0;  // rows still staged
    long long inError = 0;  // of them, marked in error

    bool operator==(const IgesKindStatus&) const = default;
};

struct IgesStatus {
    std::string lastCycle;              // date and time the last cycle ended ("" never)
    std::vector<IgesKindStatus> kinds;  // in the order they are imported
    std::string lastError;              // the last error and when ("" none)
    std::string syncing;                // a PC program's run still going, waited for at the next cycle

    bool operator==(const IgesStatus&) const = default;
};

// "E AR" for a request's type and class.
std::string requestClass(const std::string& tipo, const std::string& clase);

// The pending orders and new clients of an open exchange database, in one round trip.
void countPendingWork(db::Transaction& exchange, AgentStatus& status);

// The status file of the program folder (Paths::statusFile).
class StatusFile {
public:
    explicit StatusFile(std::filesystem::path file) : file_(std::move(file)) {}

    // Replaces the file whole (written to a temporary of its own, then renamed): a reader
    // never sees half of it, writers of several processes never share a temporary, and a
    // link at either name is never followed. Created 0660.
    void write(const std::vector<AgentStatus>& agents) const;
    // What the file holds; nothing when there is no file.
    std::vector<AgentStatus> read() const;

private:
    std::filesystem::path file_;
};

// The iGes figures beside it, written by the automatic cycle (a file of their own: the
// polls replace theirs whole).
class IgesStatusFile {
public:
    explicit IgesStatusFile(std::filesystem::path file) : file_(std::move(file)) {}

    void write(const IgesStatus& status) const;  // as StatusFile::write
    // Nothing when no cycle has written the file.
    std::optional<IgesStatus> read() const;

private:
    std::filesystem::path file_;
};

}  // namespace v5::requests
