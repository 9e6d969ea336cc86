#pragma once
// All the ports together, as the core receives them from the GUI, the CLI or a test.

#include "ports/ActivityLog.h"
#include "ports/ListeningDisplay.h"
#include "ports/MessageDialogs.h"
#include "ports/ProgressOutput.h"
#include "ports/UpdateCounters.h"

namespace v5::ports {

// Everything through which the core reaches the operator, handed over as one value.
struct Ports {
    ActivityLog& log;             // errors and events
    ProgressOutput& progress;     // label and bar of the running operation
    MessageDialogs& dialogs;      // boxes for the operator
    ListeningDisplay& listening;  // whether the request service listens
    UpdateCounters& counters;     // the update screen's record counts
};

}  // namespace v5::ports
