/*
 * Decides on each tick whether the request service reloads or polls, and when it next has to.
 * arm() reads the poll interval and the reload alarm from the general settings, tick() runs at
 * most one of the two and moves the next times on, and nextDue() tells a sleeping loop when to
 * call again. Nothing starts while the service is busy.
 */
#include "requests/Scheduler.h"

namespace v5::requests {

void Scheduler::arm(std::time_t now) {
    const auto& general = service_.server().agentes.general;
    pollSeconds_ = general.ActualizarCada_Segundos > 0 ? general.ActualizarCada_Segundos : 5;
    everyHours_ = general.ActualizarCada_Horas;
    std::tm local{};
    ::localtime_r(&now, &local);
    alarm_ = armReloadAlarm(local.tm_hour, everyHours_);
    nextReload_ = nextFiring(alarm_, now);
    nextPoll_ = now;
}

Scheduler::Ran Scheduler::tick(std::time_t now) {
    if (service_.busy()) return Ran::Nothing;
    if (alarm_.on && nextReload_ >= 0 && now >= nextReload_) {
        lastReload_ = service_.ActualizarTabletas();
        // Taken after the reload: one that outlasted the interval skips the hours it overran.
        std::time_t after = std::time(nullptr);
        const NextReload next = nextReloadAfter(alarm_, nextReload_, everyHours_, after > now ? after : now);
        alarm_ = next.alarm;
        nextReload_ = next.at;
        nextPoll_ = after > now ? after : now;
        return Ran::Reload;
    }
    if (now >= nextPoll_) {
        lastPoll_ = service_.ComprobarPeticiones();
        if (lastPoll_.ran) runAfterPoll();
        std::time_t after = std::time(nullptr);
        // Counted from the later of `now` and the clock after the poll, so a slow poll is not
        // followed by another at once: with a 5 s interval and a poll ending 3 s after `now`, the
        // next is due at now + 8.
        nextPoll_ = (after > now ? after : now) + pollSeconds_;
        return Ran::Poll;
    }
    return Ran::Nothing;
}

std::time_t Scheduler::nextDue() const {
    if (alarm_.on && nextReload_ >= 0 && nextReload_ < nextPoll_) return nextReload_;
    return nextPoll_;
}

}  // namespace v5::requests
