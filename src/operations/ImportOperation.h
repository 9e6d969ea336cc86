#pragma once
// "Take in what the tablets sent": the orders, or the new clients, of every configured agent
// (or the one given), each agent's Firebird exchange database opened in turn; and, first
// of all at every start, the recovery of what a stop between the two phases of a commit
// left in limbo in the ERP and in the agents' exchange databases.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "db/Limbo.h"
#include "intake/ClientImport.h"
#include "intake/OrderImport.h"
#include "operations/Server.h"

namespace v5::operations {

// What one agent's import gave.
template <class Result>
struct AgentIntake {
    std::string code;
    std::string name;
    std::string path;  // the Firebird exchange database
    Result result;
    std::string error;     // why the agent could not be taken in ("" it was)
    bool inDoubt = false;  // a commit failed between its two phases: limbo to be ended
};

struct OrdersReport {
    std::vector<AgentIntake<intake::OrderReport>> agents;
    std::size_t imported() const;
    std::size_t pending() const;   // orders left in the exchange databases
    std::size_t failures() const;  // agents not taken in, or with orders left
    bool inDoubt() const;
};

struct ClientsReport {
    std::vector<AgentIntake<intake::ClientReport>> agents;
    std::size_t imported() const;
    std::size_t pending() const;
    std::size_t failures() const;
    bool inDoubt() const;
};

// The orders of each agent, in passes (at most 20, none after a pass that took nothing
// in), as a delivery note at once when the settings say so, in the series of the user's
// preference 100. An agent that cannot be taken in is logged and reported; the others go on.
OrdersReport importOrders(Server& server, const std::string& agentCode = "");
ClientsReport importClients(Server& server, const std::string& agentCode = "");

struct LimboReport {
    std::vector<db::LimboOutcome> outcomes;  // every transaction found in limbo
    std::vector<std::string> unreachable;    // "name: why" of the databases not looked into
    std::size_t left() const;                // still in limbo
};

// Ends the transactions in limbo in the ERP and in every agent's exchange database (or in
// those of the agents named).
LimboReport recoverLimbo(Server& server, const std::set<std::string>& agentCodes = {});

}  // namespace v5::operations
