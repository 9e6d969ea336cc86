#pragma once
// Starting other programs: found on PATH, run and waited for (with the GUI's events
// running meanwhile), or started detached.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace v5::platform {

// The executable file `name` in a folder of PATH; a name holding "/" is checked as given.
std::optional<std::filesystem::path> findOnPath(const std::string& name);

struct LaunchRequest {
    std::filesystem::path program;        // a path, or a bare name looked up on PATH
    std::vector<std::string> arguments;   // passed as they are: no shell, no quoting
    std::filesystem::path workingFolder;  // empty: ours
    // Called between polls while the program runs (the GUI lets its events run here);
    // returning false stops waiting (the application is closing) and leaves the program
    // running. Without it the call blocks until the program ends.
    std::function<bool()> whileWaiting;
    std::chrono::milliseconds pollInterval{20};  // how often whileWaiting is called
    // NAME=VALUE entries the program gets besides (or instead of) ours: a way to hand it a
    // secret that never touches a file or its command line.
    std::vector<std::string> environment = {};
};

struct LaunchResult {
    bool started = false;
    bool finished = false;  // false: started, but waiting was given up
    int pid = 0;            // the program's process (still running when waiting was given up)
    int exitCode = 0;       // a program killed by signal N gives 128 + N
    std::string error;      // why it did not start, or which signal ended it
};

// Starts the program (its input is /dev/null) and waits for it to end.
LaunchResult runAndWait(const LaunchRequest& request);

// Waits again for a program whose waiting was given up (its LaunchResult::pid), as
// runAndWait waits, with whileWaiting and pollInterval of the request.
LaunchResult waitAgain(int pid, const LaunchRequest& request);

// Starts the program in its own session and returns at once; it outlives us and is never
// waited for. False (with *error) when it cannot be started.
bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   std::string* error = nullptr);

}  // namespace v5::platform
