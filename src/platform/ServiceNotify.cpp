#include "platform/ServiceNotify.h"

#include <systemd/sd-daemon.h>

namespace v5::platform {

// sd_notify returns 0 without $NOTIFY_SOCKET, and an error changes nothing for the service.
void notifyReady() {
    (void)sd_notify(0, "READY=1");
}

void notifyAlive() {
    (void)sd_notify(0, "WATCHDOG=1");
}

void notifyStopping() {
    (void)sd_notify(0, "STOPPING=1");
}

}  // namespace v5::platform
