#pragma once
// Tells systemd how the request service is doing (a Type=notify unit): ready, alive after
// each poll, stopping. Outside systemd every call does nothing.

namespace v5::platform {

// The service is up and answering.
void notifyReady();
// One poll went through: the watchdog is fed, so a poll that hangs gets the service restarted.
void notifyAlive();
// The service is stopping (the request being answered finishes first).
void notifyStopping();

}  // namespace v5::platform
