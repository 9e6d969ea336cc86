#pragma once

#include "app/ActivityLog.h"
#include "app/ListeningDisplay.h"
#include "app/MessageDialogs.h"
#include "app/ProgressOutput.h"
#include "app/UpdateCounters.h"

namespace v5::app {

// Everything through which the core reaches the operator, handed over as one value.
struct Ports {
    ActivityLog& log;
    ProgressOutput& progress;
    MessageDialogs& dialogs;
    ListeningDisplay& listening;
    UpdateCounters& counters;
};

} // namespace v5::app
