#pragma once
// The other tablet product's automatic cycle (Procesar_iGes), run after each poll of the
// request service whenever its PC program is installed: the PC program for every tablet,
// then the import of what it staged, kind by kind in the fixed order. Unattended: nothing
// waits for a click, an error is logged once per change and listening is always switched
// back on.
//
// A PC program's run never holds the tablets' requests up for longer than one polling
// interval: once the cycle has waited that long, it leaves the run going (never killed, as
// it may be writing the staging tables), ends, and lets the next poll run; the next cycle
// waits for that same run again and goes on with the next tablet. The import runs only
// once the whole loop has ended, so it never reads what a run is still writing.

#include <chrono>
#include <filesystem>
#include <string>

#include "iges/Sync.h"
#include "operations/IgesCycle.h"
#include "operations/Server.h"
#include "requests/AgentStatus.h"

namespace v5::requests {

struct IgesCycleReport {
    bool ran = false;                     // the program was there and the cycle ran
    iges::SyncReport sync;                // this cycle's part of the launch loop
    bool imported = false;                // the loop had ended: the import ran
    operations::IgesImportReport import;  // its figures (when imported)
    std::string error;                    // what ended the cycle early ("" none)
};

class IgesService {
public:
    explicit IgesService(operations::Server& server, std::filesystem::path statusFile = {});

    // Another PC program than the settings' (the command line's --program).
    void setProgram(std::string program) { program_ = std::move(program); }

    // True when the PC program exists where the settings say: only then does a cycle run.
    bool programPresent() const;

    // One cycle; waits for the PC program at most `patience` (the polling interval).
    IgesCycleReport Procesar_iGes(std::chrono::milliseconds patience);

    const IgesStatus& status() const { return status_; }
    bool busy() const { return busy_; }

private:
    void runCycle(std::chrono::milliseconds patience, IgesCycleReport& report);
    // Logs an error when it differs from the one logged last ("" clears it).
    void noteError(const std::string& error);
    void saveStatus();

    operations::Server& server_;
    IgesStatusFile statusFile_;
    IgesStatus status_;
    std::string program_;  // "" the settings'
    std::string logged_;   // the error last logged
    int leftRunning_ = 0;  // a run left going: its process
    int leftTablet_ = 0;   // and its tablet
    bool busy_ = false;
};

// The label of each kind, as the operator knows them.
const char* igesKindName(iges::Kind kind);

}  // namespace v5::requests
