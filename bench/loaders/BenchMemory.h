#pragma once
// Resident memory of this process for the loader benchmarks: the peak since a reset, and the
// size now, from /proc/self/status.

#include <malloc.h>

#include <fstream>
#include <string>

namespace v5::bench {

// A field of /proc/self/status in kB.
inline long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}
// The peak so far starts again from the current size (Linux 4.0 and later).
inline void resetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}
inline long peakMb() {
    return statusKb("VmHWM:") / 1024;
}
inline long residentMb() {
    return statusKb("VmRSS:") / 1024;
}

}  // namespace v5::bench
