#pragma once

#include "ports/ActivityLog.h"
#include "ports/ListeningDisplay.h"
#include "ports/MessageDialogs.h"
#include "ports/ProgressOutput.h"
#include "ports/UpdateCounters.h"

namespace v5::ports {

// Everything through which the core reaches the operator, handed over as one value.
struct Ports {
    ActivityLog& log;
    ProgressOutput& progress;
    MessageDialogs& dialogs;
    ListeningDisplay& listening;
    UpdateCounters& counters;
};

}  // namespace v5::ports
