#pragma once
// The synchronisation of the other product's tablets: its PC program is run once per tablet
// number (1 to 99), each run waited for while the window stays live, until one answers
// that there is no further tablet. Each run copies what that tablet recorded into the
// staging tables.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "ports/Ports.h"

namespace v5::iges {

inline constexpr int kUltimaTableta = 99;

struct SyncOptions {
    std::filesystem::path program = platform::kIgesProgram;  // unless the settings or the command line say otherwise
    int lastTablet = kUltimaTableta;
    // How often the window's events run while a run is waited for; the wait sleeps between.
    std::chrono::milliseconds pollInterval{50};
    int firstTablet = 1;  // where the loop starts: a call goes on where an earlier one left off
    int leftRunning = 0;  // the process of firstTablet's run left going earlier: waited for, not started twice
    // Asked while a run is waited for; false stops waiting and leaves the run going (never
    // killed: it may be halfway through writing the staging tables).
    std::function<bool()> keepWaiting = nullptr;
    bool sayFailure = true;  // false: the caller says a failure itself
};

struct SyncReport {
    int synchronised = 0;        // the tablets before the one that ended the loop (0: all went on)
    std::vector<int> exitCodes;  // of each run, in order of tablet number
    std::string failure;         // the message when the program is missing or would not start
    int leftRunning = 0;         // the process of a run no longer waited for (0: none)
    int leftTablet = 0;          // its tablet
    int launches() const { return static_cast<int>(exitCodes.size()); }
};

// Exit codes with which the loop goes on to the next tablet.
bool continuesAfter(int exitCode);

// The parameters of one tablet's run: "/SYNCI /INC=n /NBI".
std::vector<std::string> syncArguments(int tablet);

// Runs the program for every tablet number. A missing program, or one that cannot be
// started, is said once (logged; a box too when someone is there) and ends it.
SyncReport Sincronizar_Datos_iGes(const SyncOptions& options, ports::Ports ports);

}  // namespace v5::iges
