/*
 * Formats time points as local-time log text; nowText applies the same format to the current
 * moment.
 */
#include "ports/ActivityLog.h"

#include <ctime>

namespace v5::ports {

std::string logTimeText(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&t, &local);
    // The 19 characters of the format fit this buffer with room to spare.
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
    return text;
}

std::string nowText() {
    return logTimeText(std::chrono::system_clock::now());
}

}  // namespace v5::ports
