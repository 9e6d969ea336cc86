#pragma once
// Which process works on what, across the processes that share a program folder: one
// request service per folder (the desktop window's or `serve`), and one process at a time on
// an agent's exchange databases (loads, refreshes, imports, answers, creation), so that a
// manual load and the service never write the same tables at once. The locks are files of
// the program folder (FileLock): ".vendalta5-servicio.lock" and one
// ".vendalta5-agente-CODE.lock" per agent. The service takes an agent only when it is free
// and leaves a busy one for its next poll; a manual command waits for it, saying whom it
// waits for, and gives up after its patience. Within one process an agent's lock is taken
// again at once: the service holds an agent while the operations it calls take it too.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/FileLock.h"
#include "ports/ProgressOutput.h"

namespace v5::operations {

// The request service's lock file in a program folder.
std::filesystem::path serviceLockPath(const std::filesystem::path& folder);
// An agent's lock file in a program folder (the code compared without case).
std::filesystem::path agentLockPath(const std::filesystem::path& folder, const std::string& code);

// Another process kept the agent for longer than the patience allowed.
class AgentBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AgentLocks {
public:
    // The locks of the program folder `folder`.
    AgentLocks(ports::ProgressOutput& progress, std::filesystem::path folder);
    AgentLocks(const AgentLocks&) = delete;
    AgentLocks& operator=(const AgentLocks&) = delete;

    // One agent held for as long as it lives; false when the agent was busy.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold() { release(); }
        explicit operator bool() const { return owner_ != nullptr; }
        // Who holds the agent when this hold did not get it.
        const std::string& holder() const { return holder_; }

    private:
        friend class AgentLocks;
        void release();
        AgentLocks* owner_ = nullptr;
        std::string key_;
        std::string holder_;
    };

    // Waits while another process holds the agent, saying so on the progress output (and
    // once through onWait), for at most `patience`; then throws AgentBusy naming the holder.
    Hold hold(const std::string& code);
    // The agent if it is free now; a false Hold naming the holder otherwise.
    Hold tryHold(const std::string& code);
    const std::filesystem::path& folder() const { return folder_; }

    std::chrono::milliseconds patience = std::chrono::minutes(10);
    std::function<void(const std::string&)> onWait;  // told once when a wait begins
    std::string what;                                // what this process does, for those who wait

private:
    struct Entry {
        platform::FileLock lock;
        int count = 0;  // holds of this process
    };
    Hold take(const std::string& code, bool wait);

    ports::ProgressOutput& progress_;
    std::filesystem::path folder_;
    std::map<std::string, Entry> held_;
};

}  // namespace v5::operations
