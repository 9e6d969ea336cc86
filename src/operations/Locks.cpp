/*
 * Gives each agent code a lock file name and keeps, per process, a count of holds on each agent's
 * FileLock. take turns a code into a key; the first hold opens and locks the file, and later holds
 * in the same process only raise the count. Each Hold is a move-only token that lowers that count
 * when it dies, and the entry with its FileLock goes when the count reaches zero. hold waits for
 * another process up to the patience, while tryHold gives up at once.
 */
#include "operations/Locks.h"

#include <cctype>
#include <thread>
#include <utility>

#include "platform/Paths.h"
#include "session/TextCase.h"

namespace v5::operations {

namespace {

// Codes are short and usually plain; anything else is spelt out so that it names one file.
std::string fileNamePart(const std::string& code) {
    // Upper case first, then letters, digits, '_' and '-' kept and anything else as %XX: "a/1"
    // becomes "A%2F1", so codes differing only in case share one file.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : session::upperCase(code)) {
        if (std::isalnum(c) || c == '_' || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::filesystem::path serviceLockPath(const std::filesystem::path& folder) {
    return folder / ".vendalta5-servicio.lock";
}

std::filesystem::path agentLockPath(const std::filesystem::path& folder, const std::string& code) {
    return folder / (".vendalta5-agente-" + fileNamePart(code) + ".lock");
}

AgentLocks::AgentLocks(ports::ProgressOutput& progress, std::filesystem::path folder)
    : progress_(progress), folder_(std::move(folder)) {
    what = platform::executablePath().filename().string();
}

// The moved-from hold loses its owner, so only the new one releases the count.
AgentLocks::Hold::Hold(Hold&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)), holder_(std::move(other.holder_)) {}

AgentLocks::Hold& AgentLocks::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        key_ = std::move(other.key_);
        holder_ = std::move(other.holder_);
    }
    return *this;
}

void AgentLocks::Hold::release() {
    if (!owner_) return;
    auto it = owner_->held_.find(key_);
    // The entry, and with it the FileLock, is dropped only when this process's last hold on the
    // agent goes.
    if (it != owner_->held_.end() && --it->second.count <= 0) owner_->held_.erase(it);
    owner_ = nullptr;
}

AgentLocks::Hold AgentLocks::hold(const std::string& code) {
    return take(code, true);
}

AgentLocks::Hold AgentLocks::tryHold(const std::string& code) {
    return take(code, false);
}

AgentLocks::Hold AgentLocks::take(const std::string& code, bool wait) {
    // The map is keyed by the file name part, so "ab" and "AB" count as the same agent.
    const std::string key = fileNamePart(code);
    Hold h;
    auto it = held_.find(key);
    // Already held by this process: no file is touched and the count just rises, which lets nested
    // operations take an agent the service holds.
    if (it == held_.end()) {
        platform::FileLock lock(agentLockPath(folder_, code));
        if (!lock.tryLock(what + ", agente " + code)) {
            // tryHold, or a patience of zero or less, returns at once with the holder named; hold
            // throws instead of returning a false Hold.
            if (!wait || patience.count() <= 0) {
                h.holder_ = lock.holder();
                if (wait) throw AgentBusy("el agente " + code + " está ocupado por " + lock.holder());
                return h;
            }
            const auto start = std::chrono::steady_clock::now();
            const std::string waiting = "Esperando al agente " + code + ", ocupado por " + lock.holder();
            if (onWait) onWait(waiting);
            // Set one second back so that the first pass of the loop shows the label at once.
            auto shown = start - std::chrono::seconds(1);
            while (!lock.tryLock(what + ", agente " + code)) {
                const auto now = std::chrono::steady_clock::now();
                if (now - start >= patience)
                    throw AgentBusy("el agente " + code + " sigue ocupado por " + lock.holder() + " tras " +
                                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(patience).count()) +
                                    " s de espera");
                // The label changes at most once a second, while the lock is retried every 100 ms
                // with the progress output pumped in between.
                if (now - shown >= std::chrono::seconds(1)) {
                    shown = now;
                    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
                    progress_.setLabel("Esperando al agente " + code + ", ocupado por " + lock.holder() + " (" +
                                       std::to_string(waited) + " s)");
                }
                progress_.pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            progress_.setLabel("");
        }
        // Entered with count 0 and raised just below, like an entry that already existed.
        it = held_.emplace(key, Entry{std::move(lock), 0}).first;
    }
    ++it->second.count;
    h.owner_ = this;
    h.key_ = key;
    return h;
}

}  // namespace v5::operations
